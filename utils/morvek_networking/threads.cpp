// Long-lived threads: thread objects whose bodies run on pooled system threads, and the caches
// that keep those threads idle between runs.
#include "utils/morvek_networking/include/morvek_networking/threads.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/critical_section.h"
#include "platform/os/events.h"
#include "platform/os/threads.h"
#include "sdkutils/base/multithreaded.h"
#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"
#include "utils/morvek_networking/include/morvek_networking_private/utils_private.h"

namespace Morvek {

namespace {

// Stands for "no thread" wherever a thread ID is stored.
constexpr uint32_t kNoThread = ~0u;
constexpr int32_t kRunBody = 1;
constexpr int32_t kEndThread = 2;

uint32_t currentTid() { return static_cast<uint32_t>(::gettid()); }

}  // namespace

struct OsThreadRecord;

// The records of one list, first to last, linked through their own next and previous.
struct ThreadList {
    OsThreadRecord* first = nullptr;
    OsThreadRecord* last = nullptr;
    void append(OsThreadRecord* r);
    void remove(OsThreadRecord* r);
};

// Lives on the sender's stack. The sender waits for done before it returns, so the pooled thread
// must not touch the command after setting done.
struct ThreadCommand {
    int32_t kind;
    void* parameter;
    Err err;
    OneShotEvent done;
};

// One system thread. The record outlives the objects that run on it: it goes from list to list
// between runs and is deleted only once its thread has been told to end.
struct OsThreadRecord {
    // The object whose body has the thread; null while the thread is idle.
    std::atomic<LongLivedThread*> current{nullptr};
    kxos::CriticalSection lock;
    // A single slot. It is enough because a thread gets its next command only after it has been
    // taken from the idle list.
    std::atomic<ThreadCommand*> pending{nullptr};
    OneShotEvent wake;
    OsThreadRecord* next = nullptr;
    OsThreadRecord* prev = nullptr;
    // The list that holds the record now, or null; moveTo() needs it to unlink the record first.
    ThreadList* list = nullptr;
    std::atomic<uint32_t> tid{kNoThread};
    LongLivedThreadCacheState* cache = nullptr;
    // The name and the priority belong to the system thread, so they carry over to the next object
    // that runs on it.
    std::string name;
    // The Windows priority number last given to the thread.
    int32_t priority = 0;
    // Points to an event on takeThread()'s stack and is set only while that call waits for the new
    // thread.
    kxos::Event* created = nullptr;

    OsThreadRecord() { lock.initialize(); }
    ~OsThreadRecord() { lock.destroy(); }
};

void ThreadList::append(OsThreadRecord* r) {
    Networking::linkAtTail(first, last, r, &OsThreadRecord::prev);
    r->list = this;
}

// The record must be in this list. An end of the chain has no neighbour to relink, so first or
// last moves instead; removing the only record leaves both null.
void ThreadList::remove(OsThreadRecord* r) {
    if (r->prev)
        r->prev->next = r->next;
    else
        first = r->next;
    if (r->next)
        r->next->prev = r->prev;
    else
        last = r->prev;
    r->next = r->prev = nullptr;
    r->list = nullptr;
}

// Lives on the stack of the stopAll() call in progress. Bodies take themselves out of waiting
// under the cache lock, and the one that empties it sets done.
struct StopAllRecord {
    OneShotEvent done;
    std::vector<LongLivedThread*> waiting;
};

// The lock guards the three lists and stopAll. A record is in assigned from the moment start()
// takes it until initialize() has succeeded, then in running until the body returns, then in idle.
struct LongLivedThreadCacheState {
    kxos::CriticalSection lock;
    ThreadList running;
    ThreadList assigned;
    ThreadList idle;
    StopAllRecord* stopAll = nullptr;
    std::atomic<int32_t> stopAllCount{0};

    LongLivedThreadCacheState() { lock.initialize(); }
    ~LongLivedThreadCacheState() { lock.destroy(); }

    void moveTo(ThreadList& target, OsThreadRecord* r) {
        if (r->list) r->list->remove(r);
        target.append(r);
    }
};

struct LongLivedThreadState {
    LongLivedThreadCacheState* cache;
    // Set by start() and cleared when the body ends or initialize() fails.
    std::atomic<OsThreadRecord*> thread{nullptr};
};

namespace {

// Kept for the whole process: bodies may still be running while statics are torn down.
LongLivedThreadCache& standaloneCache() {
    static LongLivedThreadCache* cache = new LongLivedThreadCache;
    return *cache;
}

// The command is stored before the wake-up: the thread resets the event and then looks at pending,
// so the other order could leave it asleep with a command waiting.
void postCommand(OsThreadRecord* r, ThreadCommand* command) {
    r->lock.enter();
    r->pending.store(command);
    r->wake.set();
    r->lock.leave();
}

}  // namespace

// What the thread procedure needs of a thread object's private part.
struct LongLivedThreadAccess {
    // Runs one start of an object on the pooled thread: initialize(), then run(), then the
    // handover back to the cache. It reports to the starter through the command as soon as
    // initialize() has been decided, not when the body ends.
    static void runBody(OsThreadRecord* r, ThreadCommand* command) {
        LongLivedThread* t = r->current.load();
        if (!t) {
            command->done.set();
            return;
        }
        LongLivedThreadCacheState* cache = r->cache;
        // Stored before initialize(), so that setThreadName() and setThreadPriority() already work
        // in there.
        t->m_bodyThreadId.store(r->tid.load());
        if (!t->initialize(command->err, command->parameter)) {
            // The starter tells success from failure by err alone, so a plain false gets an error
            // of its own.
            if (command->err.isOk())
                MV_SET_ERROR(command->err, ErrCode::kSystemCallFailed,
                             "initialize() returned unspecified error");
            t->m_flags.fetch_or(LongLivedThread::kStopRequested);
            t->m_bodyThreadId.store(kNoThread);
            t->m_state->thread.store(nullptr);
            r->current.store(nullptr);
            t->m_flags.fetch_or(LongLivedThread::kBodyExited);
            command->done.set();
            return;
        }
        // The starter holds the cache lock until it has seen the command done.
        cache->moveTo(cache->running, r);
        // Set before done, so that isThreadRunning() is already true when start() returns, unless
        // the body has ended by then.
        t->m_flags.fetch_or(LongLivedThread::kBodyRunning);
        command->done.set();
        t->run();
        // run() may also return without being asked. The flag then makes further start() calls
        // fail until a waiting stop() has cleared kStarted.
        t->m_flags.fetch_or(LongLivedThread::kStopRequested);
        t->m_flags.fetch_and(~LongLivedThread::kBodyRunning);
        // Held until the record is idle again. A stopAll() woken by the last body needs this lock
        // before it can go on, so its record stays valid here and it returns only after
        // kBodyExited is set.
        cache->lock.enter();
        if (StopAllRecord* all = cache->stopAll) {
            auto found = std::find(all->waiting.begin(), all->waiting.end(), t);
            if (found != all->waiting.end()) {
                *found = all->waiting.back();
                all->waiting.pop_back();
                if (all->waiting.empty()) all->done.set();
            }
        }
        t->m_bodyThreadId.store(kNoThread);
        t->m_state->thread.store(nullptr);
        r->current.store(nullptr);
        // From here on the object may be gone.
        t->m_flags.fetch_or(LongLivedThread::kBodyExited);
        if (r->list == &cache->running) cache->moveTo(cache->idle, r);
        cache->lock.leave();
    }

    static void threadProcedure(void* argument) {
        auto* r = static_cast<OsThreadRecord*>(argument);
        // Done once per system thread, before any body, so every run on it has the same
        // floating-point mode.
        TsUtils::setJobFloatingPointMode();
        r->tid.store(currentTid());
        // The ID is stored before this, so takeThread() returns a record whose tid is valid.
        r->created->set();
        ThreadCommand* end = nullptr;
        while (!end) {
            r->wake.waitAndReset();
            ThreadCommand* command = r->pending.exchange(nullptr);
            // A wake-up without a command goes back to sleep.
            if (!command) continue;
            if (command->kind == kEndThread)
                end = command;
            else
                runBody(r, command);
        }
        // The record must not be touched after done is set: freeIdleThreads() deletes it then.
        r->tid.store(kNoThread);
        end->done.set();
    }

    // Under the cache lock: the first idle thread, or a new one; null when none can be made.
    static OsThreadRecord* takeThread(LongLivedThreadCacheState* cache) {
        // Finished threads join at the tail and are taken from the head, so the one idle for
        // longest is used first.
        if (OsThreadRecord* r = cache->idle.first) {
            cache->moveTo(cache->assigned, r);
            return r;
        }
        auto* r = new OsThreadRecord;
        r->cache = cache;
        kxos::Event created(true);
        r->created = &created;
        if (kxos::startThread(threadProcedure, r, 0) != 0) {
            delete r;
            return nullptr;
        }
        created.wait();
        r->created = nullptr;
        cache->assigned.append(r);
        return r;
    }

    static LongLivedThreadCacheState* cacheOf(const LongLivedThread& t) { return t.m_state->cache; }
};

// ---------------------------------------------------------------- LongLivedThread

LongLivedThread::LongLivedThread(LongLivedThreadCache* cache) : m_state(new LongLivedThreadState) {
    // A null cache, or one without state, means the process-wide one. Only the state pointer is
    // kept, so the object must not be started after its cache is gone.
    m_state->cache = cache && cache->state() ? cache->state() : standaloneCache().state();
}

// A derived class should call stop(true, ...) in its own destructor: by the time this one runs the
// derived part is gone, while run() could still be using it.
LongLivedThread::~LongLivedThread() {
    stop(true, nullptr);
    delete m_state;
}

mvbool LongLivedThread::initialize(Err&, void*) { return true; }

void LongLivedThread::onStopRequest(const StopRequest&) {}

// Returns once initialize() has been decided. Setting kStarted claims the object, so of several
// callers one does the work and the others wait for its outcome.
mvbool LongLivedThread::start(Err& err, void* parameter) {
    if (err.isError()) return false;
    if (m_flags.fetch_or(kStarted) & kStarted) {
        // Another start is under way or done: wait until it has settled.
        for (int i = 1;; ++i) {
            const uint32_t f = m_flags.load();
            if (!(f & kStarted) || (f & (kStopRequested | kBodyRunning))) break;
            Networking::busyWaitInternal(i, 0);
        }
        // After stop(false), for example, kStarted and kStopRequested are both still set: the wait
        // ends at once and the start fails, with the error already marked as reported.
        const uint32_t f = m_flags.load();
        if (!(f & kStarted) || (f & kStopRequested)) {
            err.setError(ErrCode::kSystemCallFailed, __FILE__, __LINE__, "%s", "");
            err.becomeReported();
            return false;
        }
        return true;
    }
    LongLivedThreadCacheState* cache = m_state->cache;
    // Held until the command is done, which lets runBody() move the record without locking.
    // initialize() therefore must not start another object of the same cache: it would wait for a
    // lock that its own starter holds.
    cache->lock.enter();
    OsThreadRecord* r = LongLivedThreadAccess::takeThread(cache);
    if (!r) {
        // Gives up the claim, so that a later start() can try again.
        m_flags.fetch_and(~kStarted);
        cache->lock.leave();
        return err.setError(ErrCode::kSystemCallFailed, __FILE__, __LINE__, "%s", "");
    }
    m_state->thread.store(r);
    // The object and its cleared flags have to be in place before the command is posted, because
    // runBody() reads the one and sets the others.
    r->current.store(this);
    ThreadCommand command{kRunBody, parameter, Err(), OneShotEvent()};
    m_flags.fetch_and(~(kStopRequested | kBodyRunning | kBodyExited));
    postCommand(r, &command);
    command.done.wait();
    err = command.err;
    const bool ok = command.err.isOk();
    if (!ok) {
        m_state->thread.store(nullptr);
        cache->moveTo(cache->idle, r);
        // Together with the flags that runBody() set, this undoes the claim, and the object can be
        // started again.
        m_flags.fetch_and(~(kStopRequested | kStarted | kBodyExited));
    }
    cache->lock.leave();
    return ok;
}

// Only the first request stores the parameter and calls onStopRequest(). stop(false) followed by
// stop(true) therefore asks once and then waits, and a body that has already returned is not asked
// at all.
void LongLivedThread::stop(mvbool wait, void* parameter) {
    // A body waiting for itself would never end, since kBodyExited is set only after run()
    // returns.
    if (m_bodyThreadId.load() == currentTid()) wait = false;
    const uint32_t before = m_flags.fetch_or(kStopRequested);
    if (!(before & kStarted)) return;
    if (!(before & kStopRequested)) {
        m_stopParameter = parameter;
        onStopRequest({m_bodyThreadId.load(), parameter});
    }
    if (!wait) return;
    for (int i = 1; !(m_flags.load() & kBodyExited); ++i) Networking::busyWaitInternal(i, 0);
    // Only a waiting stop gets here, so only that makes the object startable again.
    m_flags.fetch_and(~kStarted);
}

// tid may be null; without a running body it receives ~0ul.
mvbool LongLivedThread::isThreadRunning(unsigned long* tid) const {
    const bool running = (m_flags.load() & kBodyRunning) != 0;
    if (tid) *tid = running ? m_bodyThreadId.load() : ~0ul;
    return running;
}

void LongLivedThread::setThreadName(const char* name) {
    OsThreadRecord* r = m_state->thread.load();
    if (!r || !name || !*name || m_bodyThreadId.load() != currentTid()) return;
    // The whole name is compared: the system keeps only its first 15 bytes.
    if (r->name == name) return;
    r->name = name;
    kxos::setCurrentThreadName(name);
}

// Works only on the body's own thread, and the record keeps the last number the system accepted.
// An unknown priority changes nothing.
void LongLivedThread::setThreadPriority(Priority priority) {
    OsThreadRecord* r = m_state->thread.load();
    if (!r || m_bodyThreadId.load() != currentTid()) return;
    int32_t number;
    switch (priority) {
        case kPriorityIdle:
            number = -15;
            break;
        case kPriorityLow:
            number = -1;
            break;
        case kPriorityNormal:
            number = 0;
            break;
        default:
            return;
    }
    // The power-throttling opt-out has no counterpart here.
    if (kxos::setCurrentThreadPriority(number)) r->priority = number;
}

// Maps the number back by range: -15 is below -14 and gives idle, -1 gives low, 0 gives normal.
// Without a thread the answer is normal.
LongLivedThread::Priority LongLivedThread::getThreadPriority() const {
    OsThreadRecord* r = m_state->thread.load();
    if (!r) return kPriorityNormal;
    if (r->priority < -14) return kPriorityIdle;
    return r->priority < 0 ? kPriorityLow : kPriorityNormal;
}

void LongLivedThread::releaseUnusedStandaloneThreads() { standaloneCache().freeIdleThreads(); }

// ---------------------------------------------------------------- LongLivedThreadCache

LongLivedThreadCache::LongLivedThreadCache() : m_state(new LongLivedThreadCacheState) {}

// The order matters: stopAll() brings the running threads to the idle list, freeIdleThreads() ends
// them, and only then does no thread use the state any more.
LongLivedThreadCache::~LongLivedThreadCache() {
    stopAll(nullptr);
    freeIdleThreads();
    delete m_state;
}

// Ends idle threads one by one. Each record leaves the list under the lock, so no start() can take
// it, and the wait happens outside the lock so that other starts are not held up.
void LongLivedThreadCache::freeIdleThreads() {
    for (;;) {
        m_state->lock.enter();
        OsThreadRecord* r = m_state->idle.first;
        if (r) m_state->idle.remove(r);
        m_state->lock.leave();
        if (!r) return;
        ThreadCommand command{kEndThread, nullptr, Err(), OneShotEvent()};
        postCommand(r, &command);
        command.done.wait();
        delete r;
    }
}

// Must not be called from a body of this cache, because it would wait for that body to return. A
// call made while another is in progress only waits for it: the count goes from 1 to 2 and back,
// and its parameter is not used.
void LongLivedThreadCache::stopAll(void* parameter) {
    if (m_state->stopAllCount.fetch_add(1) != 0) {
        m_state->stopAllCount.fetch_sub(1);
        for (int i = 1; m_state->stopAllCount.load() != 0; ++i) Networking::busyWaitInternal(i, 0);
        return;
    }
    StopAllRecord record;
    m_state->lock.enter();
    m_state->stopAll = &record;
    for (OsThreadRecord* r = m_state->running.first; r; r = r->next) {
        if (LongLivedThread* t = r->current.load()) record.waiting.push_back(t);
    }
    if (!record.waiting.empty()) {
        // Asked under the lock: a body cannot finish, and its object cannot go, meanwhile.
        const std::vector<LongLivedThread*> toStop = record.waiting;
        for (LongLivedThread* t : toStop) t->stop(false, parameter);
        m_state->lock.leave();
        record.done.wait();
        m_state->lock.enter();
    }
    m_state->stopAll = nullptr;
    m_state->lock.leave();
    m_state->stopAllCount.fetch_sub(1);
}

}  // namespace Morvek
