// TaskQueue: the task records waiting for the application, in order, with the ids they are
// known by. Filled from the command line, the command server, the render queue and file import;
// drained by TamiroApp::processTasks on the GUI thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "src/app/task_info.h"

namespace kestrix {

class TaskQueue {
public:
    // Gives the record an id when it has none (a queued job becomes Queued) and appends it.
    void enqueue(const TaskPointer& task) {
        if (task->taskId < 0) task->taskId = m_nextId.fetch_add(1);
        if (task->type == kTaskOfflineRender)
            static_cast<OfflineRenderTaskInfo&>(*task).state = kOfflineQueued;
        m_records.push_back(task);
    }
    // The next id, for a record that gets its id before it is queued.
    int32_t drawId() { return m_nextId.fetch_add(1); }
    const std::deque<TaskPointer>& records() const { return m_records; }
    bool empty() const { return m_records.empty(); }
    const TaskPointer& head() const { return m_records.front(); }
    // The record has done its work: its id is the last processed, and it leaves the head unless
    // the queue was dropped while it ran. A record brought forward past older ones (a live-link
    // sequence's continue) is reported only once those have finished too: a host reads the id
    // as "everything I sent up to it has run".
    void finish(const TaskPointer& task) {
        if (!m_records.empty() && m_records.front() == task) m_records.pop_front();
        const bool broughtForward = m_broughtForward == task.get();
        if (broughtForward) m_broughtForward = nullptr;
        if (task->taskId < 0) return;
        const auto olderWaits = [this](int32_t id) {
            for (const TaskPointer& waiting : m_records)
                if (waiting->taskId >= 0 && waiting->taskId < id) return true;
            return false;
        };
        if (broughtForward && olderWaits(task->taskId)) {
            m_heldId = std::max(m_heldId, task->taskId);
            return;
        }
        int32_t reported = task->taskId;
        if (m_heldId >= 0 && !olderWaits(m_heldId)) {
            reported = std::max(reported, m_heldId);
            m_heldId = -1;
        }
        m_lastProcessedId.store(reported);
    }
    // Moves the first record behind the head that the test accepts to the head; false without one.
    template <class Test>
    bool bringForward(Test accepts) {
        for (auto i = m_records.begin() + (m_records.empty() ? 0 : 1); i != m_records.end(); ++i) {
            if (!accepts(**i)) continue;
            const TaskPointer task = *i;
            m_records.erase(i);
            m_records.push_front(task);
            m_broughtForward = task.get();
            return true;
        }
        return false;
    }
    // A failed job run drops whatever was still to come.
    void clear() {
        m_records.clear();
        m_broughtForward = nullptr;
    }
    int32_t lastProcessedId() const { return m_lastProcessedId.load(); }

    // The last record whose work failed: its id (-1 while none did) and why.
    struct Failure {
        int32_t id = -1;
        std::string text;
    };
    // Noted before the record's finish, so that whoever reads its id as processed finds the
    // failure beside it.
    void noteFailure(int32_t id, std::string text) {
        std::lock_guard<std::mutex> hold(m_failureLock);
        m_failure = {id, std::move(text)};
    }
    Failure lastFailure() const {
        std::lock_guard<std::mutex> hold(m_failureLock);
        return m_failure;
    }

private:
    std::deque<TaskPointer> m_records;
    std::atomic<int32_t> m_nextId{0};
    std::atomic<int32_t> m_lastProcessedId{-1};
    // What finish() needs to hold back a record brought forward: that record, and the highest
    // id held.
    const BaseTaskInfo* m_broughtForward = nullptr;
    int32_t m_heldId = -1;
    // Read by the command server's threads.
    mutable std::mutex m_failureLock;
    Failure m_failure;
};

}  // namespace kestrix
