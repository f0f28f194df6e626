/*
 * Keeps windows and per-thread message queues inside the process, with window handles being
 * pointers checked against a table of live windows. g_mutex guards the tables and window fields,
 * and each queue has its own mutex for its messages; where both are needed, g_mutex is released
 * before the queue's is taken. Posted messages go to the queue of the window's owner thread and
 * are read there, while sent ones call the procedure directly. Procedures and enumeration
 * callbacks run with no lock held, because they may call back into these functions. A thread's
 * queue and windows are freed when it ends.
 */
#include "sources/VerrinLib/platform/linux/detail/message_queues.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "sources/VerrinLib/platform/linux/detail/common_controls.h"
#include "sources/VerrinLib/platform/linux/detail/system_errors.h"
#include "sources/VerrinLib/platform/linux/detail/thread_calls.h"

namespace Verrin::Linux {

namespace {

// Last-error values set by this layer: a dead or unknown window, an unregistered class, and no
// child with the wanted id.
constexpr uint32_t kInvalidWindowHandle = 1400;
constexpr uint32_t kClassNotFound = 1407;
constexpr uint32_t kControlIdNotFound = 1421;
constexpr uint32_t kSetTextMessage = 0x000C, kGetTextMessage = 0x000D, kGetTextLengthMessage = 0x000E;
constexpr uint32_t kSetFontMessage = 0x0030, kGetFontMessage = 0x0031;

// parent is set for child windows and ownerWindow for others, never both at creation. rect is
// relative to the parent, and state holds what a system class's create function returned.
struct Window {
    uint32_t owner = 0;
    WindowProcedure procedure = nullptr;
    String text;
    String className;
    uint64_t serial = 0;
    Window* parent = nullptr;
    Window* ownerWindow = nullptr;
    uintptr_t id = 0;
    uint32_t style = 0;
    Rect rect;
    intptr_t font = 0;
    std::shared_ptr<void> state;
};

// Held through shared_ptr, so a poster or reader that has fetched the queue can finish with it,
// descriptor included, after the table entry is gone.
struct Queue {
    std::mutex mutex;
    std::deque<Message> messages;
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Queue() { ::close(fd); }
};

// A thread's queue and windows go when the thread ends (no one can read or own them then); the
// tables themselves live as long as the process.
std::mutex g_mutex;
// Allocated once and not freed, so the table still exists when thread_local destructors run late
// in process exit.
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
    // Zero until the thread first uses its queue or makes a window; the destructor then has
    // nothing to do.
    uint32_t thread = 0;
    ~ThreadEnd() {
        if (!thread) return;
        // Declared before the lock, so it is destroyed after the unlock and the queue is not freed
        // under g_mutex.
        std::shared_ptr<Queue> queue;
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto found = queues().find(thread);
        if (found != queues().end()) {
            queue = std::move(found->second);
            queues().erase(found);
        }
        std::vector<Window*> gone;
        std::erase_if(windows(), [&](Window* window) {
            if (window->owner != thread) return false;
            gone.push_back(window);
            return true;
        });
        // Other threads' windows forget a parent or owner that went.
        for (Window* window : windows()) {
            // The lookup compares pointers only, so a parent already removed from the table is not
            // read. A child of another thread survives as a top-level window.
            if (!windows().count(window->parent)) window->parent = nullptr;
            if (!windows().count(window->ownerWindow)) window->ownerWindow = nullptr;
        }
        // Control state may be released here with g_mutex held, so its destructor must not call
        // back into this layer.
        for (Window* window : gone) delete window;
    }
};
thread_local ThreadEnd t_threadEnd;

uint64_t g_serial = 0;

// Live windows in the order they were made. Called under g_mutex.
std::vector<Window*> madeInOrderLocked() {
    std::vector<Window*> list(windows().begin(), windows().end());
    // The set is ordered by address, which says nothing about age, so the serial gives the
    // creation order.
    std::sort(list.begin(), list.end(), [](Window* a, Window* b) { return a->serial < b->serial; });
    return list;
}

// Looks the pointer up before it is dereferenced, so a stale handle yields null and last error
// 1400 instead of a read of freed memory. The caller must hold g_mutex for as long as it uses the
// result.
Window* liveLocked(void* handle) {
    auto* window = static_cast<Window*>(handle);
    if (window && windows().count(window)) return window;
    setLastError(kInvalidWindowHandle);
    return nullptr;
}

// A window's descendants, each child followed by its own. Called under g_mutex.
void collectLocked(const std::vector<Window*>& inOrder, Window* parent, std::vector<Window*>& out) {
    // With A holding B and C, and B holding D, the result is B, D, C.
    for (Window* window : inOrder) {
        if (window->parent != parent) continue;
        out.push_back(window);
        collectLocked(inOrder, window, out);
    }
}

// Creates the queue on first demand, so a message can be posted to a thread that has not read any
// yet. Needs g_mutex held.
std::shared_ptr<Queue> queueOf(uint32_t thread) {
    std::shared_ptr<Queue>& queue = queues()[thread];
    if (!queue) queue = std::make_shared<Queue>();
    return queue;
}

// The calling thread's queue; it is freed when the thread ends. Called under g_mutex.
std::shared_ptr<Queue> ownQueueLocked() {
    const uint32_t thread = currentThreadId();
    // Arms the cleanup for this thread; without it the queue and windows would outlive the thread.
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
        // One read resets the eventfd counter to zero however many writes came before. The
        // descriptor does not block, so reading a counter already at zero fails with EAGAIN and
        // ends the loop.
        while (::read(queue.fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    } else {
        count = 1;
        while (::write(queue.fd, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
}

// Finds the oldest message that fits the filter, where null accepts any. Skipped messages keep
// their place, and with remove false the message is only copied.
bool take(Queue& queue, Message& message, void* windowFilter, bool remove) {
    std::lock_guard<std::mutex> lock(queue.mutex);
    for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
        if (windowFilter && it->window != windowFilter) continue;
        message = *it;
        if (remove) {
            queue.messages.erase(it);
            // Must follow the erase under the same lock, or the descriptor could stay readable
            // with an empty queue.
            signalState(queue);
        }
        return true;
    }
    return false;
}

}  // namespace

void* createWindow(const void* module, const String& className) {
    WindowCreation creation;
    creation.className = className;
    return createWindow(module, creation);
}

void* createWindow(const void* module, const WindowCreation& creation) {
    WindowProcedure procedure = nullptr;
    String className = creation.className;
    const SystemClass* system = nullptr;
    // Registered classes come first, so a module's own class hides a system class of the same
    // name.
    if (!findWindowClass(module, className, &procedure)) {
        system = findSystemClass(className);
        if (!system) {
            setLastError(kClassNotFound);
            return nullptr;
        }
        procedure = system->procedure;
        // Stores the name as the system class spells it, which getClassName later returns.
        className = String(system->name);
    }
    auto* window = new Window;
    window->owner = currentThreadId();
    window->procedure = procedure;
    window->text = creation.text;
    window->className = className;
    window->style = creation.style;
    // The id means something only for a child window; for others it is dropped.
    window->id = creation.style & kChildStyle ? creation.id : 0;
    // Stored as edges, not sizes: x 10 with width 100 gives right 110.
    window->rect = {creation.x, creation.y, creation.x + creation.width, creation.y + creation.height};
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (creation.parent) {
            // A dead parent or owner ends the creation with last error 1400, before the window has
            // entered the table.
            Window* relative = liveLocked(creation.parent);
            if (!relative) {
                delete window;
                return nullptr;
            }
            (creation.style & kChildStyle ? window->parent : window->ownerWindow) = relative;
        }
        window->serial = ++g_serial;
        windows().insert(window);
        // Ensures that the owner thread has a queue and that its end frees this window.
        ownQueueLocked();
    }
    // A control sets up its state (and its own child windows) once it exists.
    // Other threads read the state under the lock.
    if (system && system->create) {
        // Runs without g_mutex, which is not recursive: a control that makes child windows comes
        // back into createWindow and would deadlock.
        std::shared_ptr<void> state = system->create(window);
        std::lock_guard<std::mutex> lock(g_mutex);
        window->state = state;
    }
    setLastError(0);
    return window;
}

// Works in three steps: collect the window with all that depends on it, take them out of the table
// together, then clear their messages and free them.
bool destroyWindow(void* handle) {
    std::vector<Window*> going;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Window* window = liveLocked(handle);
        if (!window) return false;
        // The window, its descendants and the windows it owns, with theirs.
        const std::vector<Window*> inOrder = madeInOrderLocked();
        going.push_back(window);
        // The list grows while it is walked, so indirect dependants are reached too: if A owns B
        // and B has child C, A adds B and B adds C. The find keeps a window from being listed, and
        // later deleted, twice.
        for (size_t i = 0; i < going.size(); ++i) {
            for (Window* other : inOrder) {
                if ((other->parent == going[i] || other->ownerWindow == going[i]) &&
                    std::find(going.begin(), going.end(), other) == going.end())
                    going.push_back(other);
            }
        }
        // From here on other calls reject these handles, so no new message can be posted to them
        // while the old ones are cleared.
        for (Window* gone : going) windows().erase(gone);
    }
    for (Window* gone : going) {
        std::shared_ptr<Queue> queue;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            queue = queueOf(gone->owner);
        }
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            // Messages left behind would carry a pointer to a freed window to their reader.
            std::erase_if(queue->messages, [&](const Message& m) { return m.window == gone; });
            signalState(*queue);
        }
        // Freed with no lock held, so the destructor of a control's state may use this layer.
        delete gone;
    }
    setLastError(0);
    return true;
}

// Unlike the other lookups, leaves the last error alone for a dead handle.
bool isWindow(void* handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return handle && windows().count(static_cast<Window*>(handle));
}

bool getClassName(void* handle, String& name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Window* window = liveLocked(handle);
    if (!window) return false;
    name = window->className;
    setLastError(0);
    return true;
}

void* getParent(void* handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Window* window = liveLocked(handle);
    // Null has two meanings: a dead handle, which sets last error 1400, or a window without a
    // parent, which leaves the last error as it was.
    return window ? window->parent : nullptr;
}

void* getOwner(void* handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Window* window = liveLocked(handle);
    return window ? window->ownerWindow : nullptr;
}

uintptr_t getControlId(void* handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Window* window = liveLocked(handle);
    return window ? window->id : 0;
}

uint32_t getWindowStyle(void* handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Window* window = liveLocked(handle);
    return window ? window->style : 0;
}

void* getDlgItem(void* parent, uintptr_t id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Window* window = liveLocked(parent);
    if (!window) return nullptr;
    // Looks at direct children only, and among equal ids the one made first wins.
    for (Window* child : madeInOrderLocked()) {
        if (child->parent == window && child->id == id) {
            setLastError(0);
            return child;
        }
    }
    setLastError(kControlIdNotFound);
    return nullptr;
}

bool enableWindow(void* handle, bool enable) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Window* window = liveLocked(handle);
    if (!window) return false;
    const bool wasDisabled = window->style & kDisabledStyle;
    window->style = enable ? window->style & ~kDisabledStyle : window->style | kDisabledStyle;
    // Reports the state before the change: true when the window was disabled. False also stands
    // for a dead handle.
    return wasDisabled;
}

bool isWindowEnabled(void* handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Window* window = liveLocked(handle);
    return window && !(window->style & kDisabledStyle);
}

void enumWindows(const std::function<bool(void*)>& callback) {
    std::vector<Window*> topLevel;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (Window* window : madeInOrderLocked())
            if (!window->parent) topLevel.push_back(window);
    }
    // The callback runs on a snapshot without the lock, so it may create or destroy windows. Each
    // one is checked again just before its turn, and new ones are not visited.
    for (Window* window : topLevel)
        if (isWindow(window) && !callback(window)) return;
}

void enumChildWindows(void* parent, const std::function<bool(void*)>& callback) {
    std::vector<Window*> children;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Window* window = liveLocked(parent);
        // A dead or null parent visits nothing and leaves last error 1400.
        if (!window) return;
        collectLocked(madeInOrderLocked(), window, children);
    }
    for (Window* child : children)
        if (isWindow(child) && !callback(child)) return;
}

bool getWindowRect(void* handle, Rect& rect) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Window* window = liveLocked(handle);
    if (!window) return false;
    rect = window->rect;
    // Adds the origin of each ancestor to reach screen coordinates. A child at left 10, right 60
    // in a parent at left 100 becomes 110 to 160; the width stays 50.
    for (Window* up = window->parent; up; up = up->parent) {
        rect.left += up->rect.left;
        rect.right += up->rect.left;
        rect.top += up->rect.top;
        rect.bottom += up->rect.top;
    }
    return true;
}

bool getClientRect(void* handle, Rect& rect) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Window* window = liveLocked(handle);
    if (!window) return false;
    // The origin is always 0,0 and the size is that of the whole window, since no border is taken
    // off.
    rect = {0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
    return true;
}

bool moveWindow(void* handle, int32_t x, int32_t y, int32_t width, int32_t height) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Window* window = liveLocked(handle);
    if (!window) return false;
    window->rect = {x, y, x + width, y + height};
    return true;
}

void* controlState(void* handle) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Window* window = liveLocked(handle);
    // The window keeps ownership, so the pointer is good only while the window lives.
    return window ? window->state.get() : nullptr;
}

intptr_t sendMessage(void* handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowProcedure procedure = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!liveLocked(handle)) return 0;
        // Only the procedure is copied under the lock. It then runs on the calling thread, even
        // when another thread owns the window.
        procedure = static_cast<Window*>(handle)->procedure;
    }
    if (!procedure) return defWindowProc(handle, message, wParam, lParam);
    return procedure(handle, message, wParam, lParam);
}

bool setWindowText(void* handle, const String& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* window = static_cast<Window*>(handle);
    if (!windows().count(window)) {
        setLastError(kInvalidWindowHandle);
        return false;
    }
    // Writes the field directly; the window's procedure gets no message about it.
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
        // A null handle is allowed and means a message for the calling thread's own queue, not
        // tied to a window.
        if (handle && !windows().count(static_cast<Window*>(handle))) {
            setLastError(kInvalidWindowHandle);
            return false;
        }
        queue = handle ? queueOf(static_cast<Window*>(handle)->owner) : ownQueueLocked();
    }
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->messages.push_back({handle, message, wParam, lParam});
        // Wakes an owner waiting in getMessage, whose poll watches this descriptor.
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
    // The message is taken before waiting, so one already queued returns at once. After a wake the
    // queue is searched again, since the descriptor only says that something is there.
    while (!take(*queue, message, windowFilter, true)) {
        pollfd readable{queue->fd, POLLIN, 0};
        // A filtered wait may find only other windows' messages: look again after a while.
        ::poll(&readable, 1, windowFilter ? 10 : -1);
    }
    // False tells the caller's loop to end; the quit message itself has been removed and copied
    // out.
    return message.message != kQuitMessage;
}

intptr_t dispatchMessage(const Message& message) {
    WindowProcedure procedure = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto* window = static_cast<Window*>(message.window);
        // Thread messages have no window and do nothing here, as do messages whose window has been
        // destroyed since they were read.
        if (!window || !windows().count(window)) return 0;
        procedure = window->procedure;
    }
    if (!procedure) return defWindowProc(message.window, message.message, message.wParam, message.lParam);
    return procedure(message.window, message.message, message.wParam, message.lParam);
}

int pendingMessageCount() {
    const std::shared_ptr<Queue> queue = ownQueue();
    std::lock_guard<std::mutex> lock(queue->mutex);
    // Counts messages for all the thread's windows as well as those without a window.
    return static_cast<int>(queue->messages.size());
}

// Holds g_mutex throughout, so a window procedure must call it without that lock.
intptr_t defWindowProc(void* handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Window* window = liveLocked(handle);
    if (!window) return 0;
    switch (message) {
        case kSetTextMessage:
            // lParam is a pointer to zero-terminated text, which is copied; null clears the text.
            window->text = String(lParam ? reinterpret_cast<const char16_t*>(lParam) : u"");
            return 1;
        case kGetTextMessage: {
            // wParam units of room, the terminator included.
            auto* buffer = reinterpret_cast<char16_t*>(lParam);
            // Zero room leaves the buffer untouched and also keeps the subtraction below from
            // wrapping.
            if (!buffer || wParam == 0) return 0;
            // The room is a full-width count: narrowed first, 2^32 would read as no room at all.
            const auto n = static_cast<int32_t>(
                std::min<uint64_t>(static_cast<uint64_t>(window->text.length()), uint64_t(wParam) - 1));
            // For text "abcdef" and wParam 4, n is 3: "abc" and the terminator fill the buffer,
            // and 3 is returned.
            std::copy(window->text.text(), window->text.text() + n, buffer);
            buffer[n] = 0;
            return n;
        }
        case kGetTextLengthMessage:
            return window->text.length();
        case kSetFontMessage:
            // The handle is only kept for the matching get message; nothing here owns or frees it.
            window->font = static_cast<intptr_t>(wParam);
            return 0;
        case kGetFontMessage:
            return window->font;
        default:
            return 0;
    }
}

int messageQueueFd(uint32_t threadId) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Asking for the calling thread's queue also arms its cleanup. For another thread the queue is
    // made when absent. The descriptor belongs to the queue, so callers may poll it but must not
    // close it.
    return threadId == currentThreadId() ? ownQueueLocked()->fd : queueOf(threadId)->fd;
}

}  // namespace Verrin::Linux
