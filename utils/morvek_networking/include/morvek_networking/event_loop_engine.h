// The per-thread event loop of the networking library: one libevent base owned by one worker
// thread, woken from other threads by 12-byte command records over a local socket pair, with
// events whose timers and signals are handled on the worker.
#pragma once

#include <cstdint>

#include "utils/morvek_networking/include/morvek_networking/err.h"

struct event_base;
struct timeval;

namespace Morvek::Networking {

class EventLoopEngine;
class EventLoopEvent;
struct EventLoopEngineState;
struct EventLoopEventState;

// A receiver of 16-bit work flags posted to its engine's worker (command type 1).
class MORVEK_API DoWorkEventBase {
public:
    virtual void doWork(uint16_t flags) = 0;

protected:
    ~DoWorkEventBase() = default;
};

// Every thread that runs an engine. The engine calls it on the worker thread.
class MORVEK_API IEventLoopThread {
public:
    virtual EventLoopEngine* getEventLoopEngine() = 0;
    // An event of the engine fired: timedOut 1 when its timer expired, 0 when signalled.
    virtual void onEventLoopSignal(EventLoopEvent* event, int32_t timedOut);
    // Every command record. Handles types 1 to 3; a thread adds its own types and passes the
    // rest on. False for a type nobody handled.
    virtual mvbool notificationReceived(uint32_t type, uint32_t param, uint64_t value);

protected:
    ~IEventLoopThread() = default;
};

class MORVEK_API EventLoopEngine {
public:
    enum DoEventsType : int32_t { kOnePassNoWait = 1, kOnePassWait = 2, kUntilExit = 3 };
    enum DoEvResult : int32_t { kRanNormally = 0, kNothingPending = 1, kDoEventsError = 2 };

    // Command types the library sends; 4 belongs to each thread class.
    static constexpr uint32_t kCmdPostWork = 1;
    static constexpr uint32_t kCmdExitLoop = 2;
    static constexpr uint32_t kCmdEventSignalled = 3;
    static constexpr uint32_t kCmdThreadOwn = 4;
    static constexpr int kCommandRecordSize = 12;

    EventLoopEngine();
    // On the worker thread, unbinds first.
    ~EventLoopEngine();
    EventLoopEngine(const EventLoopEngine&) = delete;
    EventLoopEngine& operator=(const EventLoopEngine&) = delete;

    // Binds the engine to the calling thread: with base, or with a base of its own when null.
    // thread->getEventLoopEngine() must be this engine.
    mvbool initializeOnWorker(event_base* base, IEventLoopThread* thread);
    // Unbinds; a later run of the thread may bind again.
    void shutdownOnWorker();
    DoEvResult doEvents(DoEventsType type);
    // Any thread: makes a running kUntilExit loop return.
    void exitDoEventsLoop();
    // Any thread: one command record to the worker. The parameter keeps its low 26 bits.
    mvbool sendNotify(uint32_t type, uint32_t param, uint64_t value);
    uint32_t getWorkerTid() const;
    event_base* getEventBase() const;

    void handleCmdSignalEvent(uint32_t param, uint64_t value);
    // Slots are never reused; a removed handler leaves a null slot.
    int32_t registerHandler(DoWorkEventBase* handler);
    void unregisterHandler(int32_t slot);

    EventLoopEngineState* state() const { return m_state; }

private:
    EventLoopEngineState* m_state;
};

class MORVEK_API EventLoopEvent {
public:
    enum TimeoutMode : int32_t { kOneShotTimer = 1, kInactivityTimer = 2, kSignalOnly = 4 };
    enum PopResult : int32_t { kPoppedLast = 0, kPoppedMore = 1, kQueueEmpty = 2 };

    static constexpr uint32_t kFlagTimedOut = 0x100;
    static constexpr uint32_t kFlagInCallback = 0x200;
    static constexpr uint32_t kFlagRearm = 0x400;

    // Live at once on the engine's worker; pending (live from the next binding) while the
    // engine is unbound; inert when the engine is bound to another thread.
    EventLoopEvent(EventLoopEngine& engine, TimeoutMode mode);
    ~EventLoopEvent();
    EventLoopEvent(const EventLoopEvent&) = delete;
    EventLoopEvent& operator=(const EventLoopEvent&) = delete;

    // Any thread; false without state and for one-shot timers.
    mvbool signal();
    mvbool signal(uint64_t value);
    // Worker thread only.
    mvbool startTimer(const timeval& timeout);
    mvbool setInactivityTimeout(int32_t milliseconds);
    PopResult popValue(uint64_t& out);
    void pushValueAtFront(uint64_t value);
    void callEventAdd();

    bool isLive() const { return m_state != nullptr; }
    EventLoopEngine& engine() const { return *m_engine; }

private:
    friend struct EventLoopEventAccess;

    EventLoopEventState* m_state = nullptr;
    EventLoopEngine* m_engine;
};

}  // namespace Morvek::Networking
