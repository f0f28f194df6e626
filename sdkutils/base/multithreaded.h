// Jobs that every worker thread runs at once, the append-only block sequence the thread
// manager keeps its records in, and the memory-tracking part of the thread manager.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/threads.h"

namespace TsUtils {

class ThreadManager;
class ProgressCallback;

// Sets the floating-point mode job bodies run with: flush-to-zero and denormals-are-zero,
// all exceptions masked and their flags cleared, the rounding mode kept.
void setJobFloatingPointMode();

class MultiThreaded {
public:
    virtual ~MultiThreaded();
    // The body, run once on every thread. A non-zero *stopCode stops all threads.
    virtual int threadProc(int* stopCode, int* progress, int threadIndex, int numThreads) = 0;
    // The name a thread carries while it runs the job; null keeps its name.
    virtual const char* getThreadName();

    // Runs the job on numThreads threads of the manager (0: its default) and returns the
    // stop code; without a manager runs it once on the calling thread with index 0 of 1
    // and returns what threadProc returns.
    static int run(MultiThreaded* job, ThreadManager* manager, int numThreads, ProgressCallback* progress,
                   int collectProgress);

    int32_t progressCount = 0;
    int32_t stopCode = 0;  // 0 means run on
};

// Hands out the indices 0..count-1, one at a time, to whichever thread asks next.
class MultiThreadedFor : public MultiThreaded {
public:
    int threadProc(int* stopCode, int* progress, int threadIndex, int numThreads) override;
    virtual void processIndex(int index, int* stopCode, int threadIndex, int numThreads) = 0;

    static int run(MultiThreadedFor* job, ThreadManager* manager, int count, int numThreads,
                   ProgressCallback* progress, int collectProgress);

protected:
    std::atomic<int32_t> m_nextIndex{0};
    int32_t m_indexCount = 0;
};

// Storage deliberately kept for a thread that may still use it: not reported as a leak by a
// leak checker (a no-op in normal builds).
void keepAbandonedStorage(const void* p);

// Thrown when a block of a SequenceST cannot be allocated.
class ExceptionMsg : public std::exception {
public:
    explicit ExceptionMsg(const char* message) : m_message(message) {}
    const char* what() const noexcept override { return m_message; }

private:
    const char* m_message;
};

// An append-only sequence in a list of blocks: add(n) reserves n consecutive elements, and
// elements never move. Elements are constructed when their block is made and destroyed
// when it is freed.
template <class T, int BlockSize>
class SequenceST {
public:
    SequenceST() = default;
    SequenceST(const SequenceST&) = delete;
    SequenceST& operator=(const SequenceST&) = delete;
    ~SequenceST() { freeAll(); }

    T* add(int n = 1) {
        if (n < 1) n = 1;
        Block* b = m_current;
        if (!b || !b->elements || b->used + n > b->capacity) {
            b = newBlock(n > BlockSize ? n : BlockSize);
            b->prev = m_current;
            if (m_current)
                m_current->next = b;
            else
                m_first = b;
            m_current = b;
        }
        T* p = b->elements + b->used;
        b->used += n;
        m_count += n;
        return p;
    }

    void freeAll() {
        for (Block* b = m_first; b;) {
            Block* next = b->next;
            for (int32_t i = b->capacity; i-- > 0;) b->elements[i].~T();
            std::free(b->elements);
            m_totalBytes -= blockBytes(b->capacity);
            delete b;
            b = next;
        }
        m_first = m_current = nullptr;
        m_count = 0;
        m_totalBytes = 0;
    }

    // Forgets the blocks without freeing them, for storage that someone may still use.
    void abandon() {
        for (Block* b = m_first; b; b = b->next) {
            keepAbandonedStorage(b);
            keepAbandonedStorage(b->elements);
        }
        m_first = m_current = nullptr;
        m_count = 0;
        m_totalBytes = 0;
    }

    // Calls f(element) for the used elements, first block first.
    template <class F>
    void forEach(F&& f) {
        for (Block* b = m_first; b; b = b->next)
            for (int32_t i = 0; i < b->used; ++i) f(b->elements[i]);
    }

    int32_t count() const { return m_count; }
    int64_t totalBytes() const { return m_totalBytes; }
    int32_t blockCount() const {
        int32_t n = 0;
        for (Block* b = m_first; b; b = b->next) ++n;
        return n;
    }
    int32_t blockCapacity(int32_t index) const {
        Block* b = m_first;
        for (; b && index > 0; --index) b = b->next;
        return b ? b->capacity : 0;
    }

private:
    struct Block {
        Block* next;
        Block* prev;
        int32_t used;
        int32_t capacity;
        T* elements;
    };

    static int64_t blockBytes(int32_t capacity) {
        return static_cast<int64_t>(sizeof(T)) * capacity + static_cast<int64_t>(sizeof(Block));
    }

    Block* newBlock(int32_t capacity) {
        auto* elements = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(capacity)));
        Block* b = elements ? new (std::nothrow) Block{nullptr, nullptr, 0, capacity, elements} : nullptr;
        if (!b) {
            std::free(elements);
            throw ExceptionMsg("[SequenceDetail::Block] Could not allocate memory");
        }
        for (int32_t i = 0; i < capacity; ++i) new (&elements[i]) T();
        m_totalBytes += blockBytes(capacity);
        return b;
    }

    Block* m_first = nullptr;
    Block* m_current = nullptr;
    int32_t m_count = 0;
    int64_t m_totalBytes = 0;
};

// Tag value -> tag name, as the SDK allocator records them.
using TagNameMap = HashMap<FixedKey<uint64_t>, CharString>;

// The per-thread block of memory-tracking data, attached to the SDK allocator while its
// thread works.
struct MemoryTagData {
    std::recursive_mutex lock;
    TagNameMap names;
    ZevereTag tag = {{0, 0}};
};

// How the thread manager takes part in the SDK's memory tracking: it gathers the tag names
// its threads and the main thread recorded and reports them to the tracker.
class MemoryTrackedDefaultImpl {
public:
    // Registers with the tracker when there is one. managerLock guards the owner's threads.
    MemoryTrackedDefaultImpl(ZelkMemoryTracker* tracker, std::recursive_mutex* managerLock);
    virtual ~MemoryTrackedDefaultImpl();
    MemoryTrackedDefaultImpl(const MemoryTrackedDefaultImpl&) = delete;
    MemoryTrackedDefaultImpl& operator=(const MemoryTrackedDefaultImpl&) = delete;

    // Attaches the main data to the calling thread; 1 when done.
    virtual int attachMainThread();
    // 1 when the main data was attached to the calling thread and is detached now.
    virtual int detachMainThread();
    virtual int isAttached();
    virtual int isAttachedToCurrentThread();
    // Merges every tag name known to the manager into out.
    virtual void collectTagNames(TagNameMap& out);

    ZelkMemoryTracker* memoryTracker() const { return m_tracker; }

    // What the SDK allocator does when a tag gets a name on a thread with data attached;
    // false when the calling thread has none.
    static bool recordTagNameForCurrentThread(uint64_t tag, const char* name);

protected:
    using ThreadTagVisitor = void (*)(void* context, MemoryTagData& data);
    // Calls visit for the data of every thread that has not finished, under the manager's
    // lock, holding a reference to each thread while it is visited.
    virtual void forEachThreadTagData(ThreadTagVisitor visit, void* context) = 0;

    // Main names and the names of running threads into the combined names.
    void gatherTagNames();
    // A finishing thread's names into the combined names (its own are left as they are).
    void mergeFinishingThread(MemoryTagData& data);
    // Gathers and reports the combined names to the tracker.
    void reportTagNames();

    std::recursive_mutex* managerLock() const { return m_managerLock; }

private:
    static void mergeNames(TagNameMap& from, TagNameMap& into, bool clearSource);
    static void gatherThread(void* self, MemoryTagData& data);

    MemoryTagData m_main;  // main lock, main-thread names and memory tag
    TagNameMap m_combined;
    std::recursive_mutex* m_managerLock;
    ZelkMemoryTracker* m_tracker;
    bool m_attached = false;
};

}  // namespace TsUtils
