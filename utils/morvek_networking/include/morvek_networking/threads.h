// Restartable thread objects and the caches of system threads their bodies run on. A thread
// object owns no system thread: start takes an idle one of its cache (or makes one), so
// starting again costs no thread creation.
#pragma once

#include <atomic>
#include <cstdint>

#include "utils/morvek_networking/include/morvek_networking/err.h"

namespace Morvek {

struct LongLivedThreadState;
struct LongLivedThreadCacheState;

class MORVEK_API LongLivedThreadCache {
public:
    LongLivedThreadCache();
    // stopAll, then freeIdleThreads.
    ~LongLivedThreadCache();
    LongLivedThreadCache(const LongLivedThreadCache&) = delete;
    LongLivedThreadCache& operator=(const LongLivedThreadCache&) = delete;

    // Ends every idle system thread.
    void freeIdleThreads();
    // Asks every running body to stop and returns once all have returned; a second call
    // meanwhile returns after the first.
    void stopAll(void* parameter);

    LongLivedThreadCacheState* state() const { return m_state; }

private:
    LongLivedThreadCacheState* m_state;
};

class MORVEK_API LongLivedThread {
public:
    enum Priority : int32_t { kPriorityIdle = 1, kPriorityLow = 2, kPriorityNormal = 3 };

    struct StopRequest {
        uint32_t bodyThreadId;
        void* parameter;
    };

    static constexpr uint32_t kStopRequested = 0x1;
    static constexpr uint32_t kStarted = 0x2;
    static constexpr uint32_t kBodyRunning = 0x4;
    static constexpr uint32_t kBodyExited = 0x8;

    // Waits for the body to return. A derived class stops in its own destructor, while its
    // onStopRequest still is its own.
    virtual ~LongLivedThread();
    LongLivedThread(const LongLivedThread&) = delete;
    LongLivedThread& operator=(const LongLivedThread&) = delete;

    // Runs initialize on a system thread of the cache, then run there; returns once
    // initialize has answered. -803 when no thread can be had or the object is stopping.
    mvbool start(Err& err, void* parameter);
    // Asks the body to stop (onStopRequest, once per run); with wait, returns after the body
    // returned, and the object can be started again. On the body's own thread it never waits.
    void stop(mvbool wait, void* parameter);
    mvbool isThreadRunning(unsigned long* tid) const;
    // On the body's own thread only; the name stays with the system thread.
    void setThreadName(const char* name);
    void setThreadPriority(Priority priority);
    Priority getThreadPriority() const;

    uint32_t flags() const { return m_flags.load(); }

    // Ends the idle threads of the stand-alone cache.
    static void releaseUnusedStandaloneThreads();

protected:
    // Null, or a cache without state, binds to the stand-alone cache.
    explicit LongLivedThread(LongLivedThreadCache* cache);

    virtual void run() = 0;
    // On the new thread before run; false fails start with err.
    virtual mvbool initialize(Err& err, void* parameter);
    // On the thread that asked first.
    virtual void onStopRequest(const StopRequest& request);

private:
    friend struct LongLivedThreadAccess;

    std::atomic<uint32_t> m_bodyThreadId{~0u};
    std::atomic<uint32_t> m_flags{0};
    void* m_stopParameter = nullptr;
    LongLivedThreadState* m_state;
};

}  // namespace Morvek
