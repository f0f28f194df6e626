#include "sources/VerrinLib/platform/linux/detail/message_queues.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "sources/VerrinLib/platform/linux/detail/system_errors.h"
#include "sources/VerrinLib/platform/linux/detail/thread_calls.h"

namespace Verrin::Linux {

namespace {

constexpr uint32_t kInvalidWindowHandle = 1400;
constexpr uint32_t kClassNotFound = 1407;

struct Window {
    uint32_t owner;
    WindowProcedure procedure;
    String text;
};

struct Queue {
    std::mutex mutex;
    std::deque<Message> messages;
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Queue() { ::close(fd); }
};

// A thread's queue and windows go when the thread ends (no one can read or own them then); the
// tables themselves live as long as the process.
std::mutex g_mutex;
std::set<Window*>& windows() {
    static auto* set = new std::set<Window*>();
    return *set;
}
std::map<uint32_t, std::shared_ptr<Queue>>& queues() {
    static auto* map = new std::map<uint32_t, std::shared_ptr<Queue>>();
    return *map;
}

// Frees the ending thread's queue and windows, once that thread has used either.
struct ThreadEnd {
    uint32_t thread = 0;
    ~ThreadEnd() {
        if (!thread) return;
        std::shared_ptr<Queue> queue;
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto found = queues().find(thread);
        if (found != queues().end()) {
            queue = std::move(found->second);
            queues().erase(found);
        }
        std::erase_if(windows(), [&](Window* window) {
            if (window->owner != thread) return false;
            delete window;
            return true;
        });
    }
};
thread_local ThreadEnd t_threadEnd;

std::shared_ptr<Queue> queueOf(uint32_t thread) {
    std::shared_ptr<Queue>& queue = queues()[thread];
    if (!queue) queue = std::make_shared<Queue>();
    return queue;
}

// The calling thread's queue; it is freed when the thread ends. Called under g_mutex.
std::shared_ptr<Queue> ownQueueLocked() {
    const uint32_t thread = currentThreadId();
    t_threadEnd.thread = thread;
    return queueOf(thread);
}

std::shared_ptr<Queue> ownQueue() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return ownQueueLocked();
}

// Keeps the descriptor readable exactly while the queue holds messages; called under its mutex.
void signalState(Queue& queue) {
    uint64_t count;
    if (queue.messages.empty()) {
        while (::read(queue.fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    } else {
        count = 1;
        while (::write(queue.fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
}

bool take(Queue& queue, Message& message, void* windowFilter, bool remove) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
        if (windowFilter && it->window != windowFilter) continue;
        message = *it;
        if (remove) {
            queue.messages.erase(it);
            signalState(queue);
        }
        return true;
    }
    return false;
}

}  // namespace

void* createWindow(const void* module, const String& className) {
    WindowProcedure procedure = nullptr;
    if (!findWindowClass(module, className, &procedure)) {
        setLastError(kClassNotFound);
        return nullptr;
    }
    auto* window = new Window{currentThreadId(), procedure, String()};
    std::lock_guard<std::mutex> lock(g_mutex);
    windows().insert(window);
    ownQueueLocked();
    setLastError(0);
    return window;
}

bool destroyWindow(void* handle) {
    auto* window = static_cast<Window*>(handle);
    std::shared_ptr<Queue> queue;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!windows().erase(window)) {
            setLastError(kInvalidWindowHandle);
            return false;
        }
        queue = queueOf(window->owner);
    }
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        std::erase_if(queue->messages, [&](const Message& m) { return m.window == handle; });
        signalState(*queue);
    }
    delete window;
    setLastError(0);
    return true;
}

bool setWindowText(void* handle, const String& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* window = static_cast<Window*>(handle);
    if (!windows().count(window)) {
        setLastError(kInvalidWindowHandle);
        return false;
    }
    window->text = text;
    setLastError(0);
    return true;
}

bool getWindowText(void* handle, String& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* window = static_cast<Window*>(handle);
    if (!windows().count(window)) {
        setLastError(kInvalidWindowHandle);
        return false;
    }
    text = window->text;
    setLastError(0);
    return true;
}

bool postMessage(void* handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::shared_ptr<Queue> queue;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (handle && !windows().count(static_cast<Window*>(handle))) {
            setLastError(kInvalidWindowHandle);
            return false;
        }
        queue = handle ? queueOf(static_cast<Window*>(handle)->owner) : ownQueueLocked();
    }
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->messages.push_back({handle, message, wParam, lParam});
        signalState(*queue);
    }
    setLastError(0);
    return true;
}

bool peekMessage(Message& message, void* windowFilter, bool remove) {
    return take(*ownQueue(), message, windowFilter, remove);
}

bool getMessage(Message& message, void* windowFilter) {
    const std::shared_ptr<Queue> queue = ownQueue();
    while (!take(*queue, message, windowFilter, true)) {
        pollfd readable{queue->fd, POLLIN, 0};
        // A filtered wait may find only other windows' messages: look again after a while.
        ::poll(&readable, 1, windowFilter ? 10 : -1);
    }
    return message.message != kQuitMessage;
}

intptr_t dispatchMessage(const Message& message) {
    WindowProcedure procedure = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto* window = static_cast<Window*>(message.window);
        if (!window || !windows().count(window)) return 0;
        procedure = window->procedure;
    }
    if (!procedure) return defWindowProc(message.window, message.message, message.wParam, message.lParam);
    return procedure(message.window, message.message, message.wParam, message.lParam);
}

int pendingMessageCount() {
    const std::shared_ptr<Queue> queue = ownQueue();
    std::lock_guard<std::mutex> lock(queue->mutex);
    return static_cast<int>(queue->messages.size());
}

intptr_t defWindowProc(void*, uint32_t, uintptr_t, intptr_t) { return 0; }

int messageQueueFd(uint32_t threadId) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return threadId == currentThreadId() ? ownQueueLocked()->fd : queueOf(threadId)->fd;
}

}  // namespace Verrin::Linux
