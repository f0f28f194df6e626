// Progress of long operations, and their cancellation from outside. The party that starts the
// work owns a ProgressHandler and polls it, typically from another thread; the working code gets
// a TaskProgress by value, says how many units it has and has done, and splits off sub-tasks for
// the calls it makes. Every reporting call is where a requested cancellation is noticed: it
// throws CancelException. Unwatched work gets an empty TaskProgress, on which every call does
// nothing.
//
// The tasks of one handler form one chain: sub-tasks are made and released in nested order, and
// every TaskProgress is destroyed before its handler. A released sub-task credits its parent
// with all the units it stood for, finished or not.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

namespace Detail {
struct ProgressState;
struct ProgressNode;
}  // namespace Detail

// "Task cancelled."
class VERRIN_API CancelException : public Exception {
public:
    CancelException();
    CancelException(const CancelException&) = default;
    CancelException(CancelException&&) noexcept = default;
    ~CancelException() override;
    const char* what() const noexcept override;
};

class VERRIN_API TaskProgress {
public:
    // Empty.
    TaskProgress() noexcept = default;
    TaskProgress(TaskProgress&& o) noexcept : m_node(o.m_node) { o.m_node = nullptr; }
    // Releases the task this one held first.
    TaskProgress& operator=(TaskProgress&& o) noexcept;
    TaskProgress(const TaskProgress&) = delete;
    TaskProgress& operator=(const TaskProgress&) = delete;
    // Releases the task; never throws.
    ~TaskProgress();

    bool isEmpty() const noexcept { return m_node == nullptr; }

    // These throw CancelException once the handler was cancelled.
    void setTaskSize(int64_t units);
    void advance(int64_t units);
    // Replaces the count of done units.
    void update(int64_t units);
    // A sub-task standing for parentUnits of this task's units, named like this one.
    TaskProgress makeSubTask(int64_t parentUnits);
    TaskProgress makeSubTask(StringView name, int64_t parentUnits);
    // Marks every unit done and releases the task, which becomes empty.
    void finish();

private:
    friend class ProgressHandler;
    explicit TaskProgress(Detail::ProgressNode* node) noexcept : m_node(node) {}
    void release() noexcept;

    Detail::ProgressNode* m_node = nullptr;
};

class VERRIN_API ProgressHandler {
public:
    struct Progress {
        String name;  // of the innermost live task
        Optional<float> taskProgress;
        // Of the outermost task, or of the root once that task was released.
        Optional<float> totalProgress;
    };
    struct DetailedProgress {
        String name;
        int64_t taskSize = 0;
        int64_t doneUnits = 0;
        Optional<float> fraction;
    };

    explicit ProgressHandler(StringView name);
    ProgressHandler(ProgressHandler&& o) noexcept : m_state(o.m_state) { o.m_state = nullptr; }
    ProgressHandler& operator=(ProgressHandler&& o) noexcept;
    ProgressHandler(const ProgressHandler&) = delete;
    ProgressHandler& operator=(const ProgressHandler&) = delete;
    ~ProgressHandler();

    // The top task; a new one after the last was released starts the handler again at 0 of 1.
    // Throws CancelException once cancelled.
    TaskProgress makeTask();
    // Final; from any thread.
    void cancel();
    bool isCancelled() const;
    // These never throw for cancellation.
    Progress getProgress() const;
    // From the outermost task to the innermost.
    Stack<DetailedProgress> getDetailedProgress() const;

private:
    void destroy() noexcept;

    Detail::ProgressState* m_state;
};

}  // namespace Verrin
