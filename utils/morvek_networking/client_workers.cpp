// The HTTP client workers and what lives on them: timeout events, timer holders and
// deferred-work events; the command-lock guard; activities.
#include <event2/event.h>
#include <immintrin.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "utils/morvek_networking/include/morvek_networking/activity.h"
#include "utils/morvek_networking/include/morvek_networking/event_loop_engine.h"
#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"
#include "utils/morvek_networking/include/morvek_networking_private/client_workers_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/event_setup.h"
#include "utils/morvek_networking/include/morvek_networking_private/utils_private.h"

namespace Morvek::Networking {

namespace {

uint32_t workerTid() { return static_cast<uint32_t>(::gettid()); }

event_base* makeWorkerBase() {
    event_config* config = newEventConfig();
    if (!config) return nullptr;
    event_base* base = event_base_new_with_config(config);
    event_config_free(config);
    return base;
}

event_base* (*g_makeWorkerBase)() = makeWorkerBase;

// The pool: changed by start-up and shutdown, read by those choosing a worker.
std::mutex g_poolMutex;
std::vector<HttpClientWorkerThread*> g_workers;
std::atomic<uint64_t> g_poolLockWord{0};

// Waits, sleeping from the first step, while another side holds one of the bits; then sets
// own bits.
void takeTaskBits(std::atomic<uint32_t>& flags, uint32_t otherSide, uint32_t own) {
    for (int attempt = 1;; ++attempt) {
        uint32_t f = flags.load();
        if (!(f & otherSide) && flags.compare_exchange_weak(f, f | own)) return;
        busyWaitInternal(attempt, 0);
    }
}

}  // namespace

void setWorkerBaseFactoryForTesting(event_base* (*make)()) {
    g_makeWorkerBase = make ? make : makeWorkerBase;
}

const std::atomic<uint64_t>* allWorkersLockWord() { return &g_poolLockWord; }

// ---------------------------------------------------------------- holders

void releaseEventHolder(const HolderNotice& notice) {
    if (notice.kind != 0) return;
    if (notice.timer)
        notice.timer->freeEvent();
    else if (notice.work)
        notice.work->unregister();
}

void TimerHolder::arm(event_base* base, const timeval& timeout) {
    if (!m_event) {
        m_event = event_new(base, -1, 0, dispatch, this);
        if (!m_event) return;
        if (m_notice) m_notice({this, nullptr, 1, m_owner});
    } else if (m_flags & kPending) {
        event_del(m_event);
        m_flags &= ~kPending;
    }
    if (event_add(m_event, &timeout) == 0) m_flags |= kPending;
}

void TimerHolder::armMilliseconds(event_base* base, unsigned milliseconds) {
    const timeval timeout{long(milliseconds / 1000), long(milliseconds % 1000) * 1000};
    arm(base, timeout);
}

void TimerHolder::dispatch(int, short, void* holder) {
    auto* h = static_cast<TimerHolder*>(holder);
    h->m_flags &= ~kPending;
    if (h->m_fire) h->m_fire(h);
}

void TimerHolder::cancel() {
    if (m_event && (m_flags & kPending)) {
        event_del(m_event);
        m_flags &= ~kPending;
    }
}

void TimerHolder::release() {
    if (!m_event) return;
    cancel();
    if (m_notice)
        m_notice({this, nullptr, 0, m_owner});
    else
        freeEvent();
}

void TimerHolder::freeEvent() {
    if (m_event) event_free(m_event);
    m_event = nullptr;
    m_flags &= ~kPending;
}

void DoWorkEvent::bind(EventLoopEngine& engine) {
    m_engine = &engine;
    m_slot = engine.registerHandler(this);
    m_flags &= ~kClosed;
    if (m_notice) m_notice({nullptr, this, 1, m_owner});
}

bool DoWorkEvent::signal(uint16_t flags) {
    EventLoopEngine* engine = m_engine;
    if (!engine) return false;
    if (flags == 0) return true;
    return engine->sendNotify(EventLoopEngine::kCmdPostWork, flags, uint64_t(m_slot));
}

void DoWorkEvent::unbind() {
    if (!m_engine || (m_flags & kClosed)) return;
    if (m_notice)
        m_notice({nullptr, this, 0, m_owner});
    else
        unregister();
}

void DoWorkEvent::unregister() {
    if (!m_engine) return;
    m_engine->unregisterHandler(m_slot);
    m_engine = nullptr;
    m_slot = -1;
}

// ---------------------------------------------------------------- command-lock guard

void CommandLockGuard::lock() {
    if (m_locked) return;
    const auto cancelled = [this] { return m_cancel && m_cancel->load() != 0; };
    if (!m_word) {
        if (cancelled()) return;
        m_lock.enter();
        m_locked = true;
        return;
    }
    const uint64_t self = workerTid();
    for (int failure = 1;; ++failure) {
        if (cancelled()) return;
        m_lock.enter();
        const uint64_t holder = m_word->load();
        if (holder == 0 || holder == self) {
            m_locked = true;
            return;
        }
        // Never hold the section while backing off: the holder of the all-workers lock is
        // taking every worker's.
        m_lock.leave();
        if (failure < 10)
            _mm_pause();
        else if (failure <= 14)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(failure - 14, 40)));
    }
}

void CommandLockGuard::unlock() {
    if (!m_locked) return;
    m_locked = false;
    m_lock.leave();
}

// ---------------------------------------------------------------- the all-workers lock

AllWorkersLock::AllWorkersLock() {
    const uint64_t self = workerTid();
    for (int attempt = 1;; ++attempt) {
        uint64_t expected = 0;
        if (g_poolLockWord.compare_exchange_weak(expected, self)) break;
        if (attempt < 50)
            _mm_pause();
        else
            busyWaitInternal(attempt, 50);
    }
    g_poolMutex.lock();
    const int count = int(g_workers.size());
    m_workers = new HttpClientWorkerThread*[size_t(count) + 1];
    std::vector<bool> held(size_t(count), false);
    for (int round = 1;; ++round) {
        bool missing = false;
        for (int i = 0; i < count; ++i) {
            HttpClientWorkerThread* w = g_workers[size_t(i)];
            if (held[size_t(i)] || !w->isRunning()) continue;
            if (w->commandLock().tryEnter()) {
                held[size_t(i)] = true;
                m_workers[m_taken++] = w;
            } else {
                missing = true;
            }
        }
        if (!missing) break;
        if (round < 100)
            _mm_pause();
        else
            busyWaitInternal(round, 100);
    }
}

AllWorkersLock::~AllWorkersLock() {
    for (int i = 0; i < m_taken; ++i) m_workers[i]->commandLock().leave();
    delete[] m_workers;
    g_poolMutex.unlock();
    g_poolLockWord.store(0);
}

// ---------------------------------------------------------------- the worker

HttpClientWorkerThread::HttpClientWorkerThread() : LongLivedThread(nullptr) { m_commandLock.initialize(); }

HttpClientWorkerThread::~HttpClientWorkerThread() {
    stop(true, nullptr);
    if (event_base* base = m_base.exchange(nullptr)) event_base_free(base);
    std::free(m_clients);
    m_commandLock.destroy();
}

mvbool HttpClientWorkerThread::initialize(Err&, void*) {
    m_threadId.store(workerTid());
    char name[40];
    std::snprintf(name, sizeof name, "MNcworker %llx", static_cast<unsigned long long>(uintptr_t(this)));
    setThreadName(name);
    return true;
}

void HttpClientWorkerThread::signalReady(bool failed) {
    m_startFailed.store(failed);
    if (OneShotEvent* ready = m_ready) {
        m_ready = nullptr;
        ready->set();
    }
}

void HttpClientWorkerThread::run() {
    event_base* base = g_makeWorkerBase();
    // Whoever waits for this worker to come up is told on every path, failure included.
    if (!base) {
        signalReady(true);
        return;
    }
    m_base.store(base);
    if (!m_engine.initializeOnWorker(base, this)) {
        m_base.store(nullptr);
        event_base_free(base);
        signalReady(true);
        return;
    }
    m_commandLock.enter();
    m_accepting = true;
    m_commandLock.leave();
    signalReady(false);
    m_engine.doEvents(EventLoopEngine::kUntilExit);

    m_commandLock.enter();
    m_accepting = false;
    while (m_clientCount > 0) m_clients[--m_clientCount]->workerStopped();
    while (HttpClientWorkerBareTask* task = m_tasksHead) {
        unlinkTask(task);
        task->releaseTimer();
        task->worker.store(nullptr);
    }
    m_commandLock.leave();
    m_engine.shutdownOnWorker();
    const auto drainEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (event_base_loop(base, EVLOOP_ONCE | EVLOOP_NONBLOCK) == 0 &&
           std::chrono::steady_clock::now() < drainEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_commandLock.enter();
    m_base.store(nullptr);
    event_base_free(base);
    OneShotEvent* marker = m_stopMarker;
    m_stopMarker = nullptr;
    // Commands that came after the stop are answered, so that no poster waits for ever.
    WorkerCommand* left = m_queueHead;
    m_queueHead = m_queueTail = nullptr;
    m_commandLock.leave();
    for (WorkerCommand* c = left; c;) {
        WorkerCommand* next = c->next;
        c->result = ErrCode::kShuttingDown;
        if (c->kind == kSetTimeoutCallback || c->kind == kRemoveTimeoutTask || c->autoDelete)
            delete c;
        else
            c->done.set();
        c = next;
    }
    if (marker) marker->set();
}

bool HttpClientWorkerThread::post(WorkerCommand* command) {
    command->next = nullptr;
    m_commandLock.enter();
    if (!m_accepting || !m_base.load()) {
        m_commandLock.leave();
        return false;
    }
    if (m_queueTail)
        m_queueTail->next = command;
    else
        m_queueHead = command;
    m_queueTail = command;
    m_commandLock.leave();
    m_engine.sendNotify(EventLoopEngine::kCmdThreadOwn, 0, 0);
    return true;
}

bool HttpClientWorkerThread::postAndWait(WorkerCommand& command) {
    if (!post(&command)) return false;
    command.done.wait();
    return true;
}

mvbool HttpClientWorkerThread::notificationReceived(uint32_t type, uint32_t param, uint64_t value) {
    if (type != EventLoopEngine::kCmdThreadOwn)
        return IEventLoopThread::notificationReceived(type, param, value);
    processCommands();
    return true;
}

void HttpClientWorkerThread::processCommands() {
    for (;;) {
        m_commandLock.enter();
        WorkerCommand* command = m_queueHead;
        if (command) {
            m_queueHead = command->next;
            if (!m_queueHead) m_queueTail = nullptr;
        }
        m_commandLock.leave();
        if (!command) return;
        const int32_t kind = command->kind;
        doCommand(command);
        if (kind == kSetTimeoutCallback || kind == kRemoveTimeoutTask || command->autoDelete)
            delete command;
        else if (kind != kPumpSessionHook)
            command->done.set();
    }
}

int32_t HttpClientWorkerThread::load() const {
    int32_t load = 2 * m_taskCount;
    for (int32_t i = 0; i < m_clientCount; ++i) load += 2 * m_clients[i]->pendingRequests() + 1;
    return load;
}

void HttpClientWorkerThread::attachClient(WorkerLoadSource* client) {
    if (m_clientCount == m_clientCapacity) {
        m_clientCapacity = m_clientCapacity ? 2 * m_clientCapacity : 8;
        m_clients = static_cast<WorkerLoadSource**>(
            std::realloc(m_clients, sizeof(WorkerLoadSource*) * size_t(m_clientCapacity)));
    }
    m_clients[m_clientCount++] = client;
}

void HttpClientWorkerThread::detachClient(WorkerLoadSource* client) {
    for (int32_t i = 0; i < m_clientCount; ++i)
        if (m_clients[i] == client) {
            m_clients[i] = m_clients[--m_clientCount];
            return;
        }
}

void HttpClientWorkerThread::linkTask(HttpClientWorkerBareTask* task) {
    linkAtTail(m_tasksHead, m_tasksTail, task, &HttpClientWorkerBareTask::previous);
    ++m_taskCount;
}

void HttpClientWorkerThread::unlinkTask(HttpClientWorkerBareTask* task) {
    if (task->previous)
        task->previous->next = task->next;
    else if (m_tasksHead == task)
        m_tasksHead = task->next;
    else
        return;
    if (task->next)
        task->next->previous = task->previous;
    else
        m_tasksTail = task->previous;
    task->next = task->previous = nullptr;
    --m_taskCount;
}

// ---------------------------------------------------------------- timeout tasks

class TimeoutTask final : public HttpClientWorkerBareTask {
public:
    static constexpr uint32_t kDetaching = 0x1;
    static constexpr uint32_t kRunning = 0x2;
    static constexpr uint32_t kElapsed = 0x4;
    static constexpr uint32_t kAdopted = 0x8;
    static constexpr uint32_t kCallbackFixed = 0x10;

    explicit TimeoutTask(TimeoutEvent* owner) : owner(owner), timer(fired, this) {}
    void releaseTimer() override { timer.release(); }

    static void fired(TimerHolder* holder);
    void place(HttpClientWorkerThread* on, unsigned milliseconds);
    void rearm(unsigned milliseconds);
    void setCallback(TimeoutEventCallback cb, void* data);

    std::atomic<TimeoutEvent*> owner;
    TimeoutEventCallback callback = nullptr;
    void* user = nullptr;
    event_base* base = nullptr;
    TimerHolder timer;
    std::atomic<uint32_t> flags{0};
};

void TimeoutTask::place(HttpClientWorkerThread* on, unsigned milliseconds) {
    worker.store(on);
    base = on->eventBase();
    on->commandLock().enter();
    on->linkTask(this);
    on->commandLock().leave();
    takeTaskBits(flags, kDetaching, kRunning | kAdopted);
    if (milliseconds) timer.armMilliseconds(base, milliseconds);
    flags.fetch_and(~kRunning);
}

void TimeoutTask::rearm(unsigned milliseconds) {
    takeTaskBits(flags, kDetaching, kRunning | kAdopted);
    if (milliseconds)
        timer.armMilliseconds(base, milliseconds);
    else
        timer.cancel();
    flags.fetch_and(~(kElapsed | kRunning));
}

void TimeoutTask::setCallback(TimeoutEventCallback cb, void* data) {
    if (flags.load() & kCallbackFixed) return;
    takeTaskBits(flags, kDetaching, kRunning | kCallbackFixed);
    callback = cb;
    user = data;
    flags.fetch_and(~kRunning);
}

void TimeoutTask::fired(TimerHolder* holder) {
    auto* task = static_cast<TimeoutTask*>(holder->owner());
    if (!task->owner.load()) {
        task->timer.release();
        return;
    }
    takeTaskBits(task->flags, kDetaching, kRunning);
    if (TimeoutEvent* owner = task->owner.load()) {
        unsigned next = 0;
        if (task->callback) task->callback(owner, next, task->user);
        if (next) {
            task->timer.armMilliseconds(task->base, next);
            task->flags.fetch_and(~kRunning);
            return;
        }
        task->flags.fetch_or(kElapsed);
    }
    task->flags.fetch_and(~kRunning);
}

void HttpClientWorkerThread::doCommand(WorkerCommand* command) {
    switch (command->kind) {
        case kStopWorker: {
            m_commandLock.enter();
            if (m_stopMarker) m_stopMarker->set();
            m_stopMarker = command->stopped;
            m_commandLock.leave();
            m_engine.exitDoEventsLoop();
            break;
        }
        case kPlaceTimeoutTask:
            static_cast<TimeoutTask*>(command->target)->place(this, command->milliseconds);
            break;
        case kRearmTimeoutTask:
            static_cast<TimeoutTask*>(command->target)->rearm(command->milliseconds);
            break;
        case kSetTimeoutCallback:
            static_cast<TimeoutTask*>(command->target)->setCallback(command->callback, command->data);
            break;
        case kRemoveTimeoutTask: {
            auto* task = static_cast<TimeoutTask*>(command->target);
            task->timer.cancel();
            m_commandLock.enter();
            unlinkTask(task);
            m_commandLock.leave();
            task->releaseTimer();
            delete task;
            break;
        }
        default:
            if (command->probe) command->probe(command);
            break;
    }
}

// ---------------------------------------------------------------- the pool

mvbool growClientWorkerPool(Err& err, int count) {
    std::vector<HttpClientWorkerThread*> added;
    {
        std::lock_guard<std::mutex> lock(g_poolMutex);
        for (int i = int(g_workers.size()); i < count; ++i) {
            added.push_back(new HttpClientWorkerThread);
            g_workers.push_back(added.back());
        }
    }
    if (added.empty()) return true;
    std::unique_ptr<OneShotEvent[]> ready(new OneShotEvent[added.size()]);
    bool failed = false;
    for (size_t i = 0; i < added.size(); ++i) {
        added[i]->setReadyEvent(&ready[i]);
        if (!added[i]->start(err, nullptr)) {
            added[i]->setReadyEvent(nullptr);
            ready[i].set();
            failed = true;
        }
    }
    OneShotEvent::waitMultiple(ready.get(), int(added.size()));
    for (HttpClientWorkerThread* w : added) {
        if (!w->startFailed() && w->isRunning()) continue;
        if (w->startFailed() && !failed)
            MV_SET_ERROR(err, ErrCode::kSystemCallFailed, "HTTP client worker could not make its event base");
        failed = true;
        {
            std::lock_guard<std::mutex> lock(g_poolMutex);
            for (size_t i = 0; i < g_workers.size(); ++i)
                if (g_workers[i] == w) g_workers.erase(g_workers.begin() + long(i));
        }
        delete w;
    }
    return !failed;
}

void stopClientWorkerPool() {
    std::vector<HttpClientWorkerThread*> workers;
    std::vector<std::unique_ptr<WorkerCommand>> commands;
    std::vector<std::unique_ptr<OneShotEvent>> stopped;
    {
        AllWorkersLock all;
        workers = g_workers;
        for (HttpClientWorkerThread* w : workers) {
            auto command = std::make_unique<WorkerCommand>();
            auto event = std::make_unique<OneShotEvent>();
            command->kind = kStopWorker;
            command->stopped = event.get();
            if (!w->post(command.get())) continue;
            commands.push_back(std::move(command));
            stopped.push_back(std::move(event));
        }
    }
    for (auto& c : commands) c->done.wait();
    for (auto& e : stopped) e->wait();
    {
        std::lock_guard<std::mutex> lock(g_poolMutex);
        for (HttpClientWorkerThread* w : workers)
            for (size_t i = 0; i < g_workers.size(); ++i)
                if (g_workers[i] == w) g_workers.erase(g_workers.begin() + long(i));
    }
    for (HttpClientWorkerThread* w : workers) delete w;
    g_poolLockWord.store(0);
}

int clientWorkerCount() {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    return int(g_workers.size());
}

HttpClientWorkerThread* clientWorkerAt(int index) {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    return index >= 0 && size_t(index) < g_workers.size() ? g_workers[size_t(index)] : nullptr;
}

HttpClientWorkerThread* chooseLeastLoadedWorker() {
    AllWorkersLock all;
    HttpClientWorkerThread* best = nullptr;
    int32_t bestLoad = 0;
    for (HttpClientWorkerThread* w : g_workers) {
        if (!w->isRunning()) continue;
        const int32_t load = w->load();
        if (!best || load < bestLoad) {
            best = w;
            bestLoad = load;
        }
    }
    return best;
}

}  // namespace Morvek::Networking

namespace Morvek {

using Networking::TimeoutTask;
using Networking::WorkerCommand;

TimeoutEvent::TimeoutEvent(TimeoutEventCallback callback, void* user) { setCallback(callback, user); }

void TimeoutEvent::setCallback(TimeoutEventCallback callback, void* user) {
    if (!m_task) m_task = new TimeoutTask(this);
    const uint32_t f = m_task->flags.load();
    if (f & TimeoutTask::kCallbackFixed) return;
    if (!(f & TimeoutTask::kAdopted)) {
        m_task->callback = callback;
        m_task->user = user;
        m_task->flags.fetch_or(TimeoutTask::kCallbackFixed);
        return;
    }
    auto* command = new WorkerCommand;
    command->kind = Networking::kSetTimeoutCallback;
    command->target = m_task;
    command->callback = callback;
    command->data = user;
    Networking::HttpClientWorkerThread* worker = m_task->worker.load();
    if (!worker || !worker->post(command)) delete command;
}

void TimeoutEvent::setTimeout(unsigned milliseconds) {
    if (!m_task) m_task = new TimeoutTask(this);
    WorkerCommand command;
    command.target = m_task;
    command.milliseconds = milliseconds;
    if (m_task->flags.load() & TimeoutTask::kAdopted) {
        command.kind = Networking::kRearmTimeoutTask;
        if (Networking::HttpClientWorkerThread* worker = m_task->worker.load()) worker->postAndWait(command);
        return;
    }
    command.kind = Networking::kPlaceTimeoutTask;
    Networking::HttpClientWorkerThread* worker = m_task->worker;
    if (!worker) worker = Networking::chooseLeastLoadedWorker();
    if (worker) worker->postAndWait(command);
}

mvbool TimeoutEvent::hasElapsed() const {
    if (!m_task) return false;
    const uint32_t f = m_task->flags.load();
    return (f & TimeoutTask::kAdopted) && (f & TimeoutTask::kElapsed);
}

TimeoutEvent::~TimeoutEvent() {
    TimeoutTask* task = m_task;
    if (!task) return;
    if (!(task->flags.load() & TimeoutTask::kAdopted)) {
        delete task;
        return;
    }
    Networking::takeTaskBits(task->flags, TimeoutTask::kRunning, TimeoutTask::kDetaching);
    task->owner.store(nullptr);
    task->flags.fetch_and(~TimeoutTask::kDetaching);
    auto* command = new WorkerCommand;
    command->kind = Networking::kRemoveTimeoutTask;
    command->target = task;
    // A worker that stopped released the task's timer already.
    Networking::HttpClientWorkerThread* worker = task->worker.load();
    if (!worker || !worker->post(command)) {
        delete command;
        delete task;
    }
}

}  // namespace Morvek
