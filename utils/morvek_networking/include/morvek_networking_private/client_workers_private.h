// The HTTP client workers: threads that run an event loop each and carry the clients'
// connections and the timeout events. Other threads post commands to a worker and, as a
// rule, wait until it has processed them.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/critical_section.h"
#include "utils/morvek_networking/include/morvek_networking/activity.h"
#include "utils/morvek_networking/include/morvek_networking/event_loop_engine.h"
#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"
#include "utils/morvek_networking/include/morvek_networking/threads.h"

struct event;
struct event_base;

namespace Morvek::Networking {

class DoWorkEvent;
class TimerHolder;

// What a holder tells its notice function: made (kind 1) or to be released (kind 0).
struct HolderNotice {
    TimerHolder* timer;
    DoWorkEvent* work;
    int32_t kind;
    void* owner;
};
using HolderNoticeFunction = void (*)(const HolderNotice& notice);
// Kind 0 frees a timer's event or unregisters a deferred-work event.
void releaseEventHolder(const HolderNotice& notice);

// A libevent timer made on first arming, used on its worker thread only.
class TimerHolder {
public:
    static constexpr uint32_t kPending = 0x1;

    TimerHolder(void (*fire)(TimerHolder*), void* owner, void* user = nullptr,
                HolderNoticeFunction notice = releaseEventHolder)
        : m_fire(fire), m_notice(notice), m_owner(owner), m_user(user) {}
    ~TimerHolder() { release(); }
    TimerHolder(const TimerHolder&) = delete;
    TimerHolder& operator=(const TimerHolder&) = delete;

    void arm(event_base* base, const timeval& timeout);
    void armMilliseconds(event_base* base, unsigned milliseconds);
    void cancel();
    void release();
    void freeEvent();
    bool isPending() const { return m_flags & kPending; }
    void* user() const { return m_user; }
    void* owner() const { return m_owner; }

private:
    static void dispatch(int socket, short what, void* holder);

    event* m_event = nullptr;
    uint32_t m_flags = 0;
    void (*m_fire)(TimerHolder*);
    HolderNoticeFunction m_notice;
    void* m_owner;
    void* m_user;
};

// Work flags posted to an engine's worker, handed to a work function there.
class DoWorkEvent : public DoWorkEventBase {
public:
    static constexpr uint32_t kClosed = 0x1;

    DoWorkEvent(void (*work)(uint16_t flags, void* owner), void* owner,
                HolderNoticeFunction notice = releaseEventHolder)
        : m_work(work), m_notice(notice), m_owner(owner) {}
    ~DoWorkEvent() { unbind(); }
    DoWorkEvent(const DoWorkEvent&) = delete;
    DoWorkEvent& operator=(const DoWorkEvent&) = delete;

    void doWork(uint16_t flags) override { m_work(flags, m_owner); }
    // On the engine's worker.
    void bind(EventLoopEngine& engine);
    // Any thread: false when unbound or the engine could not send; flags 0 sends nothing.
    bool signal(uint16_t flags);
    void unbind();
    void unregister();
    void close() { m_flags |= kClosed; }
    bool isBound() const { return m_engine != nullptr; }

private:
    void (*m_work)(uint16_t, void*);
    EventLoopEngine* m_engine = nullptr;
    HolderNoticeFunction m_notice;
    void* m_owner;
    int32_t m_slot = -1;
    uint32_t m_flags = 0;
};

// A worker's command lock, taken while the all-workers lock (when given) is free or ours.
class CommandLockGuard {
public:
    CommandLockGuard(kxos::CriticalSection& lock, const std::atomic<uint64_t>* allWorkersWord,
                     const std::atomic<uint8_t>* cancel = nullptr)
        : m_lock(lock), m_word(allWorkersWord), m_cancel(cancel) {}
    ~CommandLockGuard() { unlock(); }
    CommandLockGuard(const CommandLockGuard&) = delete;
    CommandLockGuard& operator=(const CommandLockGuard&) = delete;

    // Holds the lock afterwards unless the cancel flag stopped it.
    void lock();
    void unlock();
    bool isLocked() const { return m_locked; }

private:
    kxos::CriticalSection& m_lock;
    const std::atomic<uint64_t>* m_word;
    bool m_locked = false;
    const std::atomic<uint8_t>* m_cancel;
};

enum WorkerCommandKind : int32_t {
    kStopWorker = 1,
    kDisconnectClient = 2,
    kSubmitRequest = 3,
    kDestroyClient = 4,
    kWaitForCompletion = 5,
    kPumpSessionHook = 6,
    kPlaceTimeoutTask = 7,
    kRearmTimeoutTask = 8,
    kSetTimeoutCallback = 9,
    kRemoveTimeoutTask = 10,
};

struct WorkerCommand {
    OneShotEvent done;
    int32_t kind = 0;
    int32_t result = 0;
    uint32_t autoDelete = 0;
    void* target = nullptr;
    void* data = nullptr;
    OneShotEvent* stopped = nullptr;
    TimeoutEventCallback callback = nullptr;
    unsigned milliseconds = 0;
    // Tests only: runs on the worker for kinds the worker gives no meaning.
    void (*probe)(WorkerCommand* command) = nullptr;
    WorkerCommand* next = nullptr;
};

// What an attached client adds to its worker's load: 2 per pending request plus 1.
class WorkerLoadSource {
public:
    virtual int32_t pendingRequests() const = 0;
    // On the worker, with its command lock held, when its loop has ended: the client lets go
    // of everything that lives on the worker's event base.
    virtual void workerStopped() {}

protected:
    ~WorkerLoadSource() = default;
};

class HttpClientWorkerThread;

class HttpClientWorkerBareTask {
public:
    virtual void releaseTimer() = 0;
    virtual ~HttpClientWorkerBareTask() = default;

    HttpClientWorkerBareTask* next = nullptr;
    HttpClientWorkerBareTask* previous = nullptr;
    // Null before it is placed and once its worker stopped.
    std::atomic<HttpClientWorkerThread*> worker{nullptr};
};

class HttpClientWorkerThread final : public LongLivedThread, public IEventLoopThread {
public:
    HttpClientWorkerThread();
    ~HttpClientWorkerThread() override;

    EventLoopEngine* getEventLoopEngine() override { return &m_engine; }
    mvbool notificationReceived(uint32_t type, uint32_t param, uint64_t value) override;

    // Appends to the queue and wakes the worker; false when it does not run.
    bool post(WorkerCommand* command);
    // Posts and waits for the done event; false when it does not run.
    bool postAndWait(WorkerCommand& command);
    bool isRunning() const { return m_base.load() != nullptr; }
    event_base* eventBase() const { return m_base.load(); }
    // With the command lock held.
    int32_t load() const;
    // Under the all-workers lock.
    void attachClient(WorkerLoadSource* client);
    void detachClient(WorkerLoadSource* client);
    void linkTask(HttpClientWorkerBareTask* task);
    void unlinkTask(HttpClientWorkerBareTask* task);
    kxos::CriticalSection& commandLock() { return m_commandLock; }
    bool startFailed() const { return m_startFailed.load(); }
    uint32_t threadId() const { return m_threadId.load(); }
    void setReadyEvent(OneShotEvent* ready) { m_ready = ready; }

protected:
    mvbool initialize(Err& err, void* parameter) override;
    void run() override;

private:
    void processCommands();
    void doCommand(WorkerCommand* command);
    void signalReady(bool failed);

    std::atomic<event_base*> m_base{nullptr};
    EventLoopEngine m_engine;
    OneShotEvent* m_ready = nullptr;
    std::atomic<bool> m_startFailed{false};
    WorkerCommand* m_queueHead = nullptr;
    WorkerCommand* m_queueTail = nullptr;
    kxos::CriticalSection m_commandLock;
    bool m_accepting = false;
    std::atomic<uint32_t> m_threadId{~0u};
    WorkerLoadSource** m_clients = nullptr;
    int32_t m_clientCount = 0;
    int32_t m_clientCapacity = 0;
    HttpClientWorkerBareTask* m_tasksHead = nullptr;
    HttpClientWorkerBareTask* m_tasksTail = nullptr;
    int32_t m_taskCount = 0;
    OneShotEvent* m_stopMarker = nullptr;
};

// The pool of the library context.
mvbool growClientWorkerPool(Err& err, int count);
void stopClientWorkerPool();
int clientWorkerCount();
HttpClientWorkerThread* clientWorkerAt(int index);
// The running worker of the smallest load, the earliest on ties; null when none runs.
HttpClientWorkerThread* chooseLeastLoadedWorker();
// Every running worker's command lock and the context's lock word.
class AllWorkersLock {
public:
    AllWorkersLock();
    ~AllWorkersLock();
    AllWorkersLock(const AllWorkersLock&) = delete;
    AllWorkersLock& operator=(const AllWorkersLock&) = delete;

private:
    int m_taken = 0;
    HttpClientWorkerThread** m_workers = nullptr;
};
const std::atomic<uint64_t>* allWorkersLockWord();

// Tests only: replaces the making of a worker's event base (null restores it).
void setWorkerBaseFactoryForTesting(event_base* (*make)());

}  // namespace Morvek::Networking
