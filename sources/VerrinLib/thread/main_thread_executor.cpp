// The main-thread executor: two queues of functions, each announced to the main thread by one
// private message to a hidden window that the main thread's message loop dispatches.
#include <deque>
#include <exception>
#include <mutex>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/platform/linux/detail/message_queues.h"
#include "sources/VerrinLib/platform/linux/detail/window_classes.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace Verrin {

namespace {

constexpr uint32_t kRunNormalQueue = 0x9239;
constexpr uint32_t kRunUrgentQueue = 0x923A;

struct Queue {
    Mutex mutex;
    std::deque<Function<void()>> functions;
    bool posted = false;
};

struct Executor {
    Queue normal;
    Queue urgent;
    int32_t drainDepth = 0;  // touched on the main thread only
    void* window = nullptr;
    String className;
    void* module = nullptr;
};

Executor& executor() {
    static Executor* instance = new Executor();  // queued functions may outlive static destruction
    return *instance;
}

// Under the queue's mutex. Without the window there is nothing to post to (a null window would
// post to the calling thread, whose loop has no use for the message).
bool post(Queue& queue, uint32_t message) {
    void* window = executor().window;
    queue.posted = window && Linux::postMessage(window, message, 0, 0);
    return queue.posted;
}

void report(const String& text) {
    DebugLogger(String(u"sources/VerrinLib/thread/main_thread_executor.cpp"), __LINE__,
                String(u"Verrin::drain"), String())
        << text;
}

// One function at a time, outside the mutex; those queued meanwhile run in the same drain. An
// exception that escapes a function is reported and the drain goes on, so no later message
// finds the executor wedged.
void drain(Queue& queue) {
    std::unique_lock<Mutex> lock(queue.mutex);
    while (!queue.functions.empty()) {
        Function<void()> function = queue.functions.front();
        queue.functions.pop_front();
        lock.unlock();
        try {
            function();
        } catch (const std::exception& e) {
            report(String(u"Exception escaped a function run in the main thread: ") + exceptionToString(e));
        } catch (...) {
            report(String(u"Unknown exception escaped a function run in the main thread"));
        }
        function = nullptr;
        lock.lock();
    }
    // Empty now: the next function is announced again (a nested loop left the mark set).
    queue.posted = false;
}

struct DepthRaised {
    DepthRaised() { ++executor().drainDepth; }
    ~DepthRaised() { --executor().drainDepth; }
};

intptr_t windowProcedure(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Executor& e = executor();
    if (message == kRunNormalQueue) {
        DepthRaised depth;
        if (e.drainDepth == 1) {
            {
                std::lock_guard<Mutex> lock(e.normal.mutex);
                e.normal.posted = false;
            }
            drain(e.normal);
        }
        // Entered again from a loop that a queued function runs: the normal queue never runs
        // inside itself. Its work waits for the outer drain, which goes on until the queue is
        // empty; the queue stays marked as posted meanwhile, so the nested loop is not woken
        // for it again and again.
        return 0;
    }
    if (message == kRunUrgentQueue) {
        {
            std::lock_guard<Mutex> lock(e.urgent.mutex);
            e.urgent.posted = false;
            if (e.urgent.functions.size() > 1) post(e.urgent, kRunUrgentQueue);
        }
        drain(e.urgent);
        return 0;
    }
    return Linux::defWindowProc(window, message, wParam, lParam);
}

}  // namespace

bool executeInMainThread(const Function<void()>& function, Flags<ExecuteMainThread> flags) {
    Executor& e = executor();
    const bool urgent = flags.has(ExecuteMainThread::Urgent);
    if (isMainThread() && !flags.has(ExecuteMainThread::AlwaysQueue) && (e.drainDepth == 0 || urgent)) {
        function();
        return true;
    }
    Queue& queue = urgent ? e.urgent : e.normal;
    std::lock_guard<Mutex> lock(queue.mutex);
    queue.functions.push_back(function);
    if (queue.posted) return true;
    return post(queue, urgent ? kRunUrgentQueue : kRunNormalQueue);
}

WindowHandle getExecuteInMainThreadImplWindow() { return WindowHandle(executor().window); }

namespace Detail {

void startThreadUtils() {
    Executor& e = executor();
    if (e.window) return;
    e.module = WinApi::getModuleHandle(reinterpret_cast<const void*>(&startThreadUtils));
    e.className =
        WinApi::Detail::makeUniqueWindowClassName(e.module, String(u"RenderVerrinHiddenGlobalWindow"));
    Linux::registerWindowClass(e.module, e.className, windowProcedure);
    e.window = Linux::createWindow(e.module, e.className);
}

void stopThreadUtils() {
    Executor& e = executor();
    e.drainDepth = 0;
    if (e.window) Linux::destroyWindow(e.window);
    e.window = nullptr;
    Linux::unregisterWindowClass(e.module, e.className);
    e.className = String();
    // A posted flag whose message went with the window would keep its queue silent.
    for (Queue* queue : {&e.normal, &e.urgent}) {
        std::lock_guard<Mutex> lock(queue->mutex);
        queue->posted = false;
    }
}

int dispatchPendingMessages() {
    // Only those queued now: a message reposted by its own handling waits for the next round.
    const int pending = Linux::pendingMessageCount();
    int count = 0;
    Linux::Message message;
    while (count < pending && Linux::peekMessage(message, nullptr, true)) {
        Linux::dispatchMessage(message);
        ++count;
    }
    return count;
}

int messageQueueFd(uint32_t threadId) { return Linux::messageQueueFd(threadId); }

}  // namespace Detail

}  // namespace Verrin
