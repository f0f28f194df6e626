#include "src/gpu/async_task_manager.h"

#include <algorithm>
#include <exception>

#include "sdkutils/log/log.h"

namespace nebx {

AsyncTask::~AsyncTask() = default;

// ---- Executors --------------------------------------------------------------------------

AsyncTaskManagerExecutionThread::~AsyncTaskManagerExecutionThread() = default;

const char* AsyncTaskManagerExecutionThread::getThreadName() {
    return "nebx AsyncTaskManager Execution Thread";
}

int AsyncTaskManagerExecutionThread::threadProc(int*, int*, int, int) {
    for (;;) {
        AsyncTaskManager::Entry entry;
        bool taken;
        {
            TsUtils::CriticalSectionLock guard(manager->lock);
            taken = manager->takeRunnable(entry);
            // Adds that came in a burst set the shared event only once: pass the wake-up on
            // while work is left, so that another executor can take it in parallel.
            if (taken && manager->queuedCount > 0) wakeEvent.set();
        }
        if (!taken) {
            // Nothing runnable is left for this executor: a stopping manager lets it go,
            // and passes the wake-up on to the next executor waiting.
            if (stopRequested.load(std::memory_order_acquire)) {
                wakeEvent.set();
                return 0;
            }
            wakeEvent.wait();
            continue;
        }
        try {
            entry.task->run();
        } catch (const std::exception& e) {
            // The task's count must end whatever its run met, or every waiter waits for ever.
            logError("AsyncTaskManager: a background task failed: %s", e.what());
        }
        manager->taskDone(entry.key);
        entry.task->finish();
    }
}

// ---- Control thread -----------------------------------------------------------------------

AsyncTaskManagerControlThread::AsyncTaskManagerControlThread(AsyncTaskManager* owner)
    : manager(owner), job(new AsyncTaskManagerExecutionThread(owner)) {}

AsyncTaskManagerControlThread::~AsyncTaskManagerControlThread() { delete job; }

const char* AsyncTaskManagerControlThread::getThreadName() { return "nebx AsyncTaskManager Ctrl Thread"; }

void AsyncTaskManagerControlThread::run(uint64_t) {
    manager->threadManager->run(manager->executorCount, job, nullptr, 0);
    // When one of the executors could not be started (short of memory), none of them runs the
    // job: this thread serves the queue instead, or its waiters would wait for ever. After a
    // normal run the queue is empty and the stop asked, and this returns at once.
    if (std::atomic_ref<int32_t>(job->stopCode).load() == TsUtils::kThreadStartFailed)
        logError("AsyncTaskManager: the executor threads could not be started; tasks run on one thread");
    int stopCode = 0, progress = 0;
    job->threadProc(&stopCode, &progress, 0, 1);
    markFinished();
}

void AsyncTaskManagerControlThread::markFinished() {
    // The waiter may delete this object as soon as it sees the flag; the lock is held
    // until the last touch.
    std::lock_guard<std::mutex> guard(m_mutex);
    finished = true;
    m_finished.notify_all();
}

void AsyncTaskManagerControlThread::waitFinished() {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_finished.wait(guard, [this] { return finished; });
}

// ---- Manager ------------------------------------------------------------------------------

AsyncTaskManager::AsyncTaskManager(TsUtils::ThreadManager* manager, int executors)
    : threadManager(manager), executorCount(std::max(1, executors)) {
    TsUtils::initCriticalSectionWithSpin(&lock);
    controlThread = new AsyncTaskManagerControlThread(this);
    if (!threadManager || threadManager->runProcedure(controlThread, 0) != 0) {
        logError("AsyncTaskManager: no thread could be started; tasks run where they are added");
        m_inline = true;
        controlThread->markFinished();
    }
}

AsyncTaskManager::~AsyncTaskManager() {
    controlThread->job->stopRequested.store(true, std::memory_order_release);
    controlThread->job->wakeEvent.set();
    controlThread->waitFinished();
    delete controlThread;
    controlThread = nullptr;
    nodes.clear();
    busyKeys.clear();
    TsUtils::deleteCriticalSection(&lock);
}

uint32_t AsyncTaskManager::addTask(AsyncTask* task, const char* key) {
    uint32_t sequence;
    {
        TsUtils::CriticalSectionLock guard(lock);
        sequence = nextSequence++;
        if (!m_inline) {
            Entry* e = nodes.allocate();
            e->task = task;
            e->sequence = sequence;
            e->key = key && *key ? TsUtils::CharString(key) : TsUtils::CharString();
            e->prev = queueTail;
            e->next = nullptr;
            (queueTail ? queueTail->next : queueHead) = e;
            queueTail = e;
            ++queuedCount;
            controlThread->job->wakeEvent.set();
        }
    }
    if (m_inline && task) {
        task->run();
        task->finish();
    }
    return sequence;
}

bool AsyncTaskManager::isBusy() {
    TsUtils::CriticalSectionLock guard(lock);
    return running != 0 || queuedCount != 0;
}

bool AsyncTaskManager::takeRunnable(Entry& out) {
    for (Entry* e = queueHead; e; e = e->next) {
        if (!e->key.empty() && busyKeys.find(e->key.c_str()) != busyKeys.capacity()) continue;
        (e->prev ? e->prev->next : queueHead) = e->next;
        (e->next ? e->next->prev : queueTail) = e->prev;
        out.task = e->task;
        out.sequence = e->sequence;
        out.key = e->key;
        e->task = nullptr;
        e->key = TsUtils::CharString();
        e->prev = nullptr;
        nodes.release(e);
        --queuedCount;
        if (!out.key.empty()) busyKeys.insert(out.key.c_str(), 1);
        ++running;
        return true;
    }
    return false;
}

void AsyncTaskManager::taskDone(const TsUtils::CharString& key) {
    TsUtils::CriticalSectionLock guard(lock);
    --running;
    if (!key.empty()) {
        busyKeys.erase(key.c_str());
        // An executor waiting for the next task of this key may take it now.
        controlThread->job->wakeEvent.set();
    }
}

}  // namespace nebx
