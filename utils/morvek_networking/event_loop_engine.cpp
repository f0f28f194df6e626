// The event-loop engine: a libevent base bound to one worker thread, the command records other
// threads wake it with, and the events whose timers and signals fire on the worker.
#include "utils/morvek_networking/include/morvek_networking/event_loop_engine.h"

#include <event2/event.h>
#include <event2/thread.h>
#include <event2/util.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/critical_section.h"
#include "utils/morvek_networking/include/morvek_networking/buffer.h"
#include "utils/morvek_networking/include/morvek_networking_private/event_setup.h"

namespace Morvek::Networking {

namespace {

// Thread ids from gettid are positive and never have all bits set, so onWorker is false on every
// thread while the engine is unbound.
constexpr uint32_t kUnbound = ~0u;
constexpr uint32_t kParamMask = (1u << 26) - 1;
constexpr int kRetrySleepMs = 20;
// One receive takes what completes the current record and up to nine more.
constexpr int kReceiveExtra = 108;

// doEvents moves idle to one of the two running states, exitDoEventsLoop moves kUntilExitRunning
// to kExitRequested, and doEvents stores idle again when the loop returns. Only a loop that runs
// until exit can be asked to end.
enum LoopState : int32_t { kIdle = 0, kOnePass = 1, kUntilExitRunning = 2, kExitRequested = 3 };

// Null selects the real call. These are plain pointers, so change them only while no other thread
// is sending.
ssize_t (*g_commandSend)(int, const void*, size_t) = nullptr;
void (*g_retrySleep)(int) = nullptr;

uint32_t currentTid() { return static_cast<uint32_t>(::gettid()); }

ssize_t sendBytes(int socket, const void* data, size_t length) {
    if (g_commandSend) return g_commandSend(socket, data, length);
    // Without MSG_NOSIGNAL, writing after the reading end has closed would raise SIGPIPE and by
    // default end the process; with it the call fails and sendNotify returns false.
    return ::send(socket, data, length, MSG_NOSIGNAL);
}

void retrySleep() {
    if (g_retrySleep) {
        g_retrySleep(kRetrySleepMs);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetrySleepMs));
    }
}

// Tables grow to the next multiple of 100 entries, taking 32 on their first insertion.
template <class T>
void growForOneMore(std::vector<T>& table) {
    if (table.size() < table.capacity()) return;
    // With 32 entries in use the next capacity asked for is (32 / 100 + 1) * 100 = 100, and with
    // 100 in use it is 200.
    table.reserve(table.empty() ? 32 : (table.size() / 100 + 1) * 100);
}

}  // namespace

// Entries stay in the list after binding, so the same events come to life again at the next one.
// The pointer is not owned; the event's destructor removes its entry.
struct PendingEvent {
    EventLoopEvent* event;
    int32_t mode;
};

// Kept apart from the EventLoopEvent because that object may be destroyed inside its own callback.
// The reference count decides when the state goes, and a null owner tells the callbacks that
// nobody is left to notify.
struct EventLoopEventState {
    event* timer = nullptr;
    uint32_t flags = 0;
    // Index into the engine's events table. Signal commands carry this number rather than a
    // pointer.
    int32_t slot = -1;
    std::atomic<int32_t> references{1};
    EventLoopEngineState* engine = nullptr;
    EventLoopEvent* owner = nullptr;
    // Zero in both fields means no time-out, not an immediate one.
    timeval timeout{0, 0};
    Buffer values;
};

struct EventLoopEngineState {
    int readSocket = -1;
    int writeSocket = -1;
    event* commandEvent = nullptr;
    bool ownsBase = false;
    std::atomic<event_base*> base{nullptr};
    IEventLoopThread* thread = nullptr;
    uint8_t assembly[EventLoopEngine::kCommandRecordSize] = {};
    // Bytes still needed to complete the record in assembly; the first 12 - missing bytes there
    // are valid. It stays between 1 and 12 from one receive to the next.
    uint32_t missing = EventLoopEngine::kCommandRecordSize;
    std::atomic<uint32_t> workerTid{kUnbound};
    std::vector<DoWorkEventBase*> handlers;
    std::atomic<int32_t> loopState{kIdle};
    // Freed slots hold null and are reused. Entries are not moved, because an index may be on its
    // way in a command.
    std::vector<EventLoopEventState*> events;
    EventLoopEngine* owner = nullptr;
    std::vector<PendingEvent> pending;
    kxos::CriticalSection pendingLock;
    // Posters take turns, so that a record written in several pieces is never interleaved
    // with another thread's.
    std::mutex sendLock;

    bool onWorker() const { return workerTid.load(std::memory_order_acquire) == currentTid(); }
};

struct EventLoopEventAccess {
    // Returns the pointer by reference so that binding can set an event's state and shutdown can
    // clear it.
    static EventLoopEventState*& state(EventLoopEvent& e) { return e.m_state; }
};

// ---------------------------------------------------------------- set-up

namespace {
std::atomic<int32_t> g_libraryState{0};
}  // namespace

int32_t libraryState() { return g_libraryState.load(); }

// Succeeds only if the state is still `from`; when two threads try the same change, one of them
// gets false.
bool changeLibraryState(int32_t from, int32_t to) { return g_libraryState.compare_exchange_strong(from, to); }

// libevent needs its threading support chosen before a base is created, since a base made earlier
// has no locks. call_once also makes concurrent callers wait until that is done.
void prepareEventLibrary() {
    static std::once_flag once;
    // The library's allocator hooks (event_set_mem_functions) join here, before this call.
    std::call_once(once, [] { evthread_use_pthreads(); });
}

event_config* newEventConfig() {
    prepareEventLibrary();
    event_config* config = event_config_new();
    if (config) event_config_set_flag(config, EVENT_BASE_FLAG_IGNORE_ENV);
    return config;
}

// The first four bytes hold type and parameter with the high byte first; the value follows with
// the low byte first. Type 3 with parameter 0x1000005 gives (3 << 3) | 1 = 0x19, then 00 00 05.
// Bits above 5 for the type and 26 for the parameter are dropped.
void encodeCommandRecord(uint8_t out[12], uint32_t type, uint32_t param, uint64_t value) {
    param &= kParamMask;
    out[0] = static_cast<uint8_t>(((type & 0x1F) << 3) | ((param >> 24) & 0x3));
    out[1] = static_cast<uint8_t>(param >> 16);
    out[2] = static_cast<uint8_t>(param >> 8);
    out[3] = static_cast<uint8_t>(param);
    for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<uint8_t>(value >> (8 * i));
}

void decodeCommandRecord(const uint8_t in[12], uint32_t& type, uint32_t& param, uint64_t& value) {
    type = in[0] >> 3;
    param = (uint32_t(in[0] & 0x3) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | in[3];
    value = 0;
    // Starting from the last byte and shifting left restores the low-byte-first value whatever the
    // byte order of the machine.
    for (int i = 7; i >= 0; --i) value = (value << 8) | in[4 + i];
}

void setCommandSendForTesting(ssize_t (*send)(int, const void*, size_t)) { g_commandSend = send; }
void setCommandRetrySleepForTesting(void (*sleepMs)(int)) { g_retrySleep = sleepMs; }

// ---------------------------------------------------------------- events

namespace {

// Declared early because makeEventState hands it to event_new.
void timerCallback(evutil_socket_t, short what, void* arg);

void addTimer(EventLoopEventState* s) {
    const bool none = s->timeout.tv_sec == 0 && s->timeout.tv_usec == 0;
    event_add(s->timer, none ? nullptr : &s->timeout);
}

// On the worker: the state in the first free slot, with its timer unless signal-only.
EventLoopEventState* makeEventState(EventLoopEngineState* engine, EventLoopEvent* owner, int32_t mode) {
    auto* s = new EventLoopEventState;
    s->engine = engine;
    s->owner = owner;
    s->flags = uint32_t(mode);
    auto freeSlot = std::find(engine->events.begin(), engine->events.end(), nullptr);
    if (freeSlot != engine->events.end()) {
        s->slot = int32_t(freeSlot - engine->events.begin());
        *freeSlot = s;
    } else {
        growForOneMore(engine->events);
        s->slot = int32_t(engine->events.size());
        engine->events.push_back(s);
    }
    // The timer has no descriptor and no EV_PERSIST, so it fires once per event_add; timerCallback
    // has to add it again for a repeat.
    if (mode != EventLoopEvent::kSignalOnly) s->timer = event_new(engine->base, -1, 0, timerCallback, s);
    return s;
}

// Clears the owner; on the worker frees the timer and the slot and drops the reference.
void releaseEventState(EventLoopEventState*& pointer) {
    EventLoopEventState* s = pointer;
    if (!s) return;
    s->owner = nullptr;
    EventLoopEngineState* engine = s->engine;
    // The timer and the table belong to the worker. On another thread only the owner is cleared,
    // which timerCallback and handleCmdSignalEvent check before calling out.
    if (!engine->onWorker()) return;
    if (s->timer) {
        event_free(s->timer);
        s->timer = nullptr;
    }
    if (s->slot >= 0 && size_t(s->slot) < engine->events.size()) engine->events[size_t(s->slot)] = nullptr;
    s->slot = -1;
    pointer = nullptr;
    // fetch_sub returns the old count, so 1 means this was the last reference. Inside a callback
    // the old count is 2, and timerCallback deletes the state instead.
    if (s->references.fetch_sub(1) == 1) {
        s->values.freeBuffer();
        delete s;
    }
}

void timerCallback(evutil_socket_t, short what, void* arg) {
    auto* s = static_cast<EventLoopEventState*>(arg);
    if (!s->owner) return;
    // An activation through EV_READ counts as a signal even if the time-out came with it; only
    // EV_TIMEOUT alone reports 1.
    const int32_t timedOut = (what & (EV_TIMEOUT | EV_READ)) == EV_TIMEOUT ? 1 : 0;
    if (timedOut) s->flags |= EventLoopEvent::kFlagTimedOut;
    // Cleared before the call so that a re-arm flag seen afterwards must come from a startTimer
    // made during this callback.
    s->flags &= ~EventLoopEvent::kFlagRearm;
    s->flags |= EventLoopEvent::kFlagInCallback;
    // The callback may destroy its event: the reference held here keeps the state until it returns.
    s->references.fetch_add(1);
    if (s->engine->thread) s->engine->thread->onEventLoopSignal(s->owner, timedOut);
    // If this was the last reference, the event was destroyed during the callback and its timer is
    // already freed, so s must not be touched again.
    if (s->references.fetch_sub(1) == 1) {
        s->values.freeBuffer();
        delete s;
        return;
    }
    s->flags &= ~EventLoopEvent::kFlagInCallback;
    bool rearm = false;
    if (s->flags & EventLoopEvent::kFlagRearm) {
        s->flags &= ~(EventLoopEvent::kFlagRearm | EventLoopEvent::kFlagTimedOut);
        rearm = true;
    }
    if (!s->timer) return;
    // A one-shot timer runs again only if its callback asked for a non-zero interval. An
    // inactivity timer is added again after each firing with whatever interval is stored by then,
    // so a change made in the callback takes effect here.
    if (s->flags & EventLoopEvent::kOneShotTimer) {
        const bool none = s->timeout.tv_sec == 0 && s->timeout.tv_usec == 0;
        if (rearm && !none) event_add(s->timer, &s->timeout);
    } else if (rearm || (s->flags & EventLoopEvent::kInactivityTimer)) {
        // A zero interval leaves the timer without a time-out rather than firing at once.
        addTimer(s);
    }
}

}  // namespace

EventLoopEvent::EventLoopEvent(EventLoopEngine& engine, TimeoutMode mode) : m_engine(&engine) {
    EventLoopEngineState* e = engine.state();
    // There are three outcomes: live at once on the worker, queued while the engine is unbound, or
    // left without a state when another thread is the worker. In the last case signal and the
    // timer calls return false.
    if (e->onWorker()) {
        m_state = makeEventState(e, this, mode);
        // Added without a time-out, so it does not fire until startTimer or callEventAdd supplies
        // one.
        if (m_state->timer) event_add(m_state->timer, nullptr);
        return;
    }
    // Checked under the lock that binding holds while it brings pending events to life.
    e->pendingLock.enter();
    if (e->workerTid.load() == kUnbound) {
        growForOneMore(e->pending);
        e->pending.push_back({this, mode});
    }
    e->pendingLock.leave();
}

EventLoopEvent::~EventLoopEvent() {
    // The engine is used here, so it must outlive its events.
    EventLoopEngineState* e = m_engine->state();
    // A destroyed event must not come to life at the next binding.
    e->pendingLock.enter();
    e->pending.erase(std::remove_if(e->pending.begin(), e->pending.end(),
                                    [this](const PendingEvent& p) { return p.event == this; }),
                     e->pending.end());
    e->pendingLock.leave();
    releaseEventState(m_state);
}

mvbool EventLoopEvent::signal() {
    // One-shot timers cannot be signalled. For the others, true means that the event accepts
    // signals, not that the command went out, because the result of sendNotify is not looked at.
    if (!m_state || (m_state->flags & kOneShotTimer)) return false;
    m_engine->sendNotify(EventLoopEngine::kCmdEventSignalled, uint32_t(m_state->slot) & 0xFFFFFF, 0);
    return true;
}

mvbool EventLoopEvent::signal(uint64_t value) {
    if (!m_state || (m_state->flags & kOneShotTimer)) return false;
    // Bit 24, just above the 24-bit slot, marks a signal that carries a value: slot 5 travels as
    // 0x1000005.
    m_engine->sendNotify(EventLoopEngine::kCmdEventSignalled,
                         (uint32_t(m_state->slot) & 0xFFFFFF) | (1u << 24), value);
    return true;
}

mvbool EventLoopEvent::startTimer(const timeval& timeout) {
    EventLoopEventState* s = m_state;
    if (!s || !s->timer || (s->flags & kInactivityTimer)) return false;
    // During the callback the request is only noted; timerCallback arms the timer once the
    // callback has returned.
    if (s->flags & kFlagInCallback) {
        s->timeout = timeout;
        s->flags |= kFlagRearm;
        return true;
    }
    s->flags &= ~kFlagTimedOut;
    s->timeout = timeout;
    // Zero stops the timer. A one-shot event is deleted outright; in the other mode only the
    // time-out goes, so an activation already under way survives.
    if (timeout.tv_sec == 0 && timeout.tv_usec == 0) {
        if (s->flags & kOneShotTimer)
            event_del(s->timer);
        else
            event_remove_timer(s->timer);
        return true;
    }
    if (s->flags & kOneShotTimer) {
        event_add(s->timer, &s->timeout);
        return true;
    }
    // event_del also cancels an activation that has not run yet. It is noted first and raised
    // again after the timer is added, or that signal would be lost.
    const bool activationPending = event_pending(s->timer, EV_READ, nullptr) != 0;
    event_del(s->timer);
    event_add(s->timer, &s->timeout);
    if (activationPending) event_active(s->timer, EV_READ, 0);
    return true;
}

mvbool EventLoopEvent::setInactivityTimeout(int32_t milliseconds) {
    EventLoopEventState* s = m_state;
    if (!s || milliseconds < 0 || !(s->flags & kInactivityTimer)) return false;
    // 1500 ms becomes 1 s and 500000 us.
    s->timeout.tv_sec = milliseconds / 1000;
    s->timeout.tv_usec = (milliseconds % 1000) * 1000;
    // A non-zero interval is only stored; it starts to count at callEventAdd or at the next
    // re-arm. Zero removes a running time-out at once, except in the callback, where timerCallback
    // applies it on return.
    if (s->engine->onWorker() && !(s->flags & kFlagInCallback)) {
        if (!s->timer) return false;
        if (milliseconds == 0) event_remove_timer(s->timer);
    }
    return true;
}

EventLoopEvent::PopResult EventLoopEvent::popValue(uint64_t& out) {
    if (!m_state || m_state->values.getLength() < sizeof(uint64_t)) return kQueueEmpty;
    // The eight bytes may be spread over several pieces of the buffer, so they are made contiguous
    // before the copy. On kQueueEmpty the caller's variable stays unchanged.
    const void* front = m_state->values.pullup(sizeof(uint64_t));
    if (!front) return kQueueEmpty;
    std::memcpy(&out, front, sizeof(uint64_t));
    m_state->values.drain(sizeof(uint64_t));
    return m_state->values.isEmpty() ? kPoppedLast : kPoppedMore;
}

void EventLoopEvent::pushValueAtFront(uint64_t value) {
    // Later values come out first: after pushing 7 and then 9, popValue gives 9 and then 7.
    if (m_state) m_state->values.prepend(&value, sizeof(value));
}

void EventLoopEvent::callEventAdd() {
    if (m_state && m_state->timer) addTimer(m_state);
}

// ---------------------------------------------------------------- the thread interface

void IEventLoopThread::onEventLoopSignal(EventLoopEvent*, int32_t) {}

mvbool IEventLoopThread::notificationReceived(uint32_t type, uint32_t param, uint64_t value) {
    EventLoopEngine* engine = getEventLoopEngine();
    if (!engine) return false;
    EventLoopEngineState* e = engine->state();
    switch (type) {
        case EventLoopEngine::kCmdPostWork: {
            // The low 32 bits of the value are the handler's slot. A negative, out-of-range or
            // emptied slot is skipped, and the command still counts as handled.
            const int32_t slot = static_cast<int32_t>(static_cast<uint32_t>(value));
            if (slot >= 0 && size_t(slot) < e->handlers.size() && e->handlers[size_t(slot)])
                e->handlers[size_t(slot)]->doWork(static_cast<uint16_t>(param));
            return true;
        }
        case EventLoopEngine::kCmdExitLoop:
            // This runs on the worker, so exitDoEventsLoop takes its own-thread branch, which
            // accepts the kExitRequested state that the asking thread has already set.
            engine->exitDoEventsLoop();
            return true;
        case EventLoopEngine::kCmdEventSignalled:
            engine->handleCmdSignalEvent(param, value);
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------- the engine

namespace {

void closeSockets(EventLoopEngineState* e) {
    if (e->writeSocket >= 0) evutil_closesocket(e->writeSocket);
    if (e->readSocket >= 0) evutil_closesocket(e->readSocket);
    // -1 makes a second call do nothing and makes sendNotify refuse.
    e->writeSocket = -1;
    e->readSocket = -1;
}

void commandCallback(evutil_socket_t socket, short, void* arg) {
    auto* e = static_cast<EventLoopEngineState*>(arg);
    uint8_t received[EventLoopEngine::kCommandRecordSize + kReceiveExtra];
    // At most 12 + 108 = 120 bytes are read, the size of the buffer. Asking for the missing bytes
    // plus whole records lets a full read end on a record boundary.
    const ssize_t got = ::recv(socket, received, e->missing + kReceiveExtra, 0);
    if (got <= 0) return;
    size_t offset = 0;
    while (offset < size_t(got)) {
        const size_t take = std::min<size_t>(e->missing, size_t(got) - offset);
        // If 5 bytes came first, missing is 7 and the next bytes go to position 5.
        std::memcpy(e->assembly + (EventLoopEngine::kCommandRecordSize - e->missing), received + offset,
                    take);
        offset += take;
        e->missing -= uint32_t(take);
        if (e->missing != 0) break;
        // Reset before the dispatch, so the next bytes start a new record.
        e->missing = EventLoopEngine::kCommandRecordSize;
        uint32_t type, param;
        uint64_t value;
        decodeCommandRecord(e->assembly, type, param, value);
        if (e->thread) e->thread->notificationReceived(type, param, value);
    }
}

}  // namespace

EventLoopEngine::EventLoopEngine() : m_state(new EventLoopEngineState) {
    m_state->owner = this;
    m_state->pendingLock.initialize(2000);
}

EventLoopEngine::~EventLoopEngine() {
    // On another thread nothing is unbound here, so a bound engine has to be shut down on its
    // worker before it is destroyed.
    if (m_state->onWorker()) shutdownOnWorker();
    m_state->pendingLock.destroy();
    delete m_state;
}

mvbool EventLoopEngine::initializeOnWorker(event_base* base, IEventLoopThread* thread) {
    EventLoopEngineState* e = m_state;
    // notificationReceived finds the engine through the thread, so a thread that answers with a
    // different engine would handle this one's commands on the wrong object.
    if (!thread || thread->getEventLoopEngine() != this) return false;
    prepareEventLibrary();
    evutil_socket_t pair[2];
    // A stream socket does not keep message boundaries, which is why commandCallback assembles
    // records by count.
    if (evutil_socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        e->readSocket = e->writeSocket = -1;
        return false;
    }
    e->readSocket = pair[0];
    e->writeSocket = pair[1];
    evutil_make_socket_closeonexec(pair[0]);
    evutil_make_socket_closeonexec(pair[1]);
    // Only the reading end is non-blocking: the worker must not hang in recv, whereas a poster may
    // wait while the socket is full.
    evutil_make_socket_nonblocking(e->readSocket);
    if (base) {
        e->base = base;
        e->ownsBase = false;
    } else {
        event_config* config = newEventConfig();
        event_base* own = config ? event_base_new_with_config(config) : nullptr;
        if (config) event_config_free(config);
        if (!own) {
            closeSockets(e);
            return false;
        }
        e->base = own;
        e->ownsBase = true;
    }
    // EV_PERSIST keeps the event added after each firing; without it only the first batch of
    // commands would be read.
    e->commandEvent = event_new(e->base, e->readSocket, EV_READ | EV_PERSIST, commandCallback, e);
    if (!e->commandEvent) {
        if (e->ownsBase) event_base_free(e->base);
        e->base = nullptr;
        closeSockets(e);
        return false;
    }
    event_add(e->commandEvent, nullptr);
    e->thread = thread;
    e->missing = kCommandRecordSize;
    // Held from the store of the worker's id to the end of the loop, so an event made on another
    // thread either is in the list in time or sees the engine as bound.
    e->pendingLock.enter();
    e->workerTid.store(currentTid(), std::memory_order_release);
    for (const PendingEvent& p : e->pending) {
        EventLoopEventState* s = makeEventState(e, p.event, p.mode);
        EventLoopEventAccess::state(*p.event) = s;
        // One-shot timers wait for startTimer. Inactivity timers are added with their stored
        // interval, which is still zero for a fresh state.
        if (s->timer && p.mode != EventLoopEvent::kOneShotTimer) addTimer(s);
    }
    e->pendingLock.leave();
    return true;
}

void EventLoopEngine::shutdownOnWorker() {
    EventLoopEngineState* e = m_state;
    // Freed before the sockets are closed, so libevent stops watching the descriptor while it is
    // still valid.
    if (e->commandEvent) event_free(e->commandEvent);
    e->commandEvent = nullptr;
    {
        // Waits for a poster in the middle of a record; later ones find the socket at -1.
        std::lock_guard<std::mutex> lock(e->sendLock);
        closeSockets(e);
    }
    e->pendingLock.enter();
    // Done before the worker's id is cleared, because releaseEventState frees timers and slots
    // only on the worker. Events made on the worker after binding are not in this list and have to
    // be destroyed before shutdown.
    for (const PendingEvent& p : e->pending) releaseEventState(EventLoopEventAccess::state(*p.event));
    e->workerTid.store(kUnbound, std::memory_order_release);
    e->pendingLock.leave();
    e->thread = nullptr;
    // The base goes after the events that use it, and only if the engine made it.
    if (e->ownsBase && e->base) event_base_free(e->base);
    e->base = nullptr;
    e->ownsBase = false;
}

EventLoopEngine::DoEvResult EventLoopEngine::doEvents(DoEventsType type) {
    EventLoopEngineState* e = m_state;
    if (type < kOnePassNoWait || type > kUntilExit) return kDoEventsError;
    if (!e->base) return kNothingPending;
    int32_t expected = kIdle;
    // The exchange fails unless the engine is idle, which refuses a nested call from a callback
    // and a second loop on another thread.
    if (!e->loopState.compare_exchange_strong(expected, type == kUntilExit ? kUntilExitRunning : kOnePass))
        return kDoEventsError;
    const int flags = type == kOnePassNoWait ? (EVLOOP_ONCE | EVLOOP_NONBLOCK)
                      : type == kOnePassWait ? EVLOOP_ONCE
                                             : EVLOOP_NO_EXIT_ON_EMPTY;
    const int result = event_base_loop(e->base, flags);
    // Stored whatever the state was, so an exit request does not carry over to the next loop.
    e->loopState.store(kIdle);
    return result == 0 ? kRanNormally : result == 1 ? kNothingPending : kDoEventsError;
}

void EventLoopEngine::exitDoEventsLoop() {
    EventLoopEngineState* e = m_state;
    if (!e->base) return;
    if (e->onWorker()) {
        // Here the loop's own thread: a running loop (its request pending or not) leaves after
        // this pass. Idle or a single pass: nothing.
        int32_t state = e->loopState.load();
        while (state == kUntilExitRunning || state == kExitRequested) {
            // A failed exchange reloads state, and the loop condition then decides whether there
            // is still something to end.
            if (e->loopState.compare_exchange_weak(state, kExitRequested)) {
                event_base_loopexit(e->base, nullptr);
                return;
            }
        }
        return;
    }
    // From elsewhere one command per request: a second request while one is on its way would
    // otherwise mark the loop idle, and then neither command would end it.
    int32_t expected = kUntilExitRunning;
    if (e->loopState.compare_exchange_strong(expected, kExitRequested)) sendNotify(kCmdExitLoop, 0, 0);
}

mvbool EventLoopEngine::sendNotify(uint32_t type, uint32_t param, uint64_t value) {
    EventLoopEngineState* e = m_state;
    uint8_t record[kCommandRecordSize];
    encodeCommandRecord(record, type, param, value);
    std::lock_guard<std::mutex> lock(e->sendLock);
    // Read under the lock that shutdownOnWorker takes to close the socket, so it cannot be closed
    // in the middle of a record.
    if (e->writeSocket < 0) return false;
    // The reader assembles 12-byte records, so a record cut short would shift every later one:
    // write until the whole record is out.
    size_t written = 0;
    while (written < sizeof(record)) {
        const ssize_t n = sendBytes(e->writeSocket, record + written, sizeof(record) - written);
        if (n > 0) {
            written += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS)) {
            // The lock stays held during the pause; letting another poster in here would put its
            // bytes inside this record.
            retrySleep();
        } else {
            return false;
        }
    }
    return true;
}

uint32_t EventLoopEngine::getWorkerTid() const { return m_state->workerTid.load(); }

event_base* EventLoopEngine::getEventBase() const { return m_state->base; }

void EventLoopEngine::handleCmdSignalEvent(uint32_t param, uint64_t) {
    EventLoopEngineState* e = m_state;
    const uint32_t slot = param & 0xFFFFFF;
    if (slot >= e->events.size()) return;
    EventLoopEventState* s = e->events[slot];
    // The slot may have been emptied between sending and arrival. The mask above removed the value
    // marker in bit 24, and the value itself is not used.
    if (!s || !s->owner || (s->flags & EventLoopEvent::kOneShotTimer) || !e->thread) return;
    e->thread->onEventLoopSignal(s->owner, 0);
}

int32_t EventLoopEngine::registerHandler(DoWorkEventBase* handler) {
    growForOneMore(m_state->handlers);
    m_state->handlers.push_back(handler);
    // The index is what a kCmdPostWork command carries as its value. Slots are appended and not
    // reused, so an old number cannot reach a newer handler.
    return int32_t(m_state->handlers.size() - 1);
}

void EventLoopEngine::unregisterHandler(int32_t slot) {
    if (slot < 0 || size_t(slot) >= m_state->handlers.size()) return;
    // Emptied rather than erased, which would shift the numbers of the handlers behind it.
    m_state->handlers[size_t(slot)] = nullptr;
}

}  // namespace Morvek::Networking
