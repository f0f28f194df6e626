#pragma once
// The common base of both ends of a session: a network manager that is its own callback, with
// one message queue, one message-loop thread that empties it, and the operations by which any
// thread posts a message, sends a request and waits for its reply, asks the peer for a stream
// or waits for an event while keeping the queue moving. Every time rule runs on the
// millisecond tick, so that tests drive it through the tick's test source.
#include "zelk_dr1/transport/net_manager.h"

#include "platform/os/events.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/multithreaded.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zdr {

class MessageThread : public TsNetMan, public NMCallback {
public:
    // How long either end of a session waits for a silent peer before it drops it: a client
    // hashing a large asset or a server writing out a large scene says nothing meanwhile.
    static constexpr uint32_t kPeerSilenceMs = 600000;
    MessageThread() = default;
    ~MessageThread() override;

    // Non-zero asks to set the wake-up event. Runs on the loop thread, on a waiting requester's
    // thread or, for direct messages, on a network thread.
    virtual int handleMessage(ThreadMessage& message) = 0;
    TsUtils::PStream* getStream(int32_t kind, const uint8_t* request, uint32_t length) override;
    virtual void streamDone(ThreadMessage* message, int32_t kind, TsUtils::PStream* stream, int failed);
    virtual void onIdle();
    // How long the loop waits for a message before it makes the idle call (at least 1 ms).
    virtual uint32_t idleWaitMs() { return kIdleMs; }
    virtual int isAborted();
    virtual void onThreadStart();
    // Asked at every slice of a wait for the peer's answer (a reply, a stream's end, an event)
    // with the tick the question was asked at; true ends the wait, which then reads the abort
    // flag for the reason.
    virtual bool answerOverdue(uint32_t /*askedMs*/) { return false; }

    // Session -1 is the current session. Connection 0 queues the message here, without copying
    // its data; any other id sends it.
    TsUtils::ErrorCode postMessage(ConnectionId id, int32_t code, int32_t param1, int32_t param2,
                                   int32_t param3, const void* data, uint32_t length, int32_t session = -1);
    // 1 when a message was taken; timeout 0 waits without limit.
    int getMessage(ThreadMessage& out, uint32_t timeoutMs, TsUtils::ErrorCode& error);
    // Posts with the current session; with wait, waits for the first message whose param1 is the
    // code (the reply) and hands every other one to handleMessage meanwhile.
    void sendMessage(TsUtils::ErrorCode& error, ThreadMessage& reply, ConnectionId id, int32_t code,
                     int32_t param1, int32_t param2, int32_t param3, const void* data, uint32_t length,
                     int wait);
    // 1 when the stream ended (its end message was taken and handled).
    int requestStream(ThreadMessage& out, ConnectionId id, int32_t kind, const void* request, uint32_t length,
                      TsUtils::PStream* sink);
    // The caller holds the request lock; it is released before the return. 1 when the event
    // was set, 0 when aborted.
    int waitEvent(kxos::Event& event);

    void runThread();
    void stopThread();

    int onMessage(NMMessage& message) override;
    void onStreamEnd(const StreamInfo& info, TsUtils::PStream* stream, int failed) override;

    int32_t sessionId() const { return sessionId_.load(); }
    bool running() const { return running_.load() != 0; }
    std::recursive_mutex& requestLock() { return requestLock_; }
    int queuedCount() const;
    // Records ever taken from the block storage; spent ones are reused first.
    int storedRecords() const;

    // Called while stopThread waits, on its thread (a caller on the GUI thread processes its
    // events there); without one it sleeps 1 ms at a time.
    using Pump = void (*)(void* context);
    void setPump(Pump pump, void* context);

    static constexpr uint32_t kReplyWaitMs = 50000;
    static constexpr uint32_t kIdleMs = 20000;

protected:
    // Ends a wait of the loop or of a requester so that it looks at the abort flag again.
    void wake() { wakeUp_.set(); }

    std::atomic<int32_t> sessionId_{0};

private:
    // A record from the free list, else a new one from storage; the caller holds queueLock_.
    ThreadMessage* takeRecord();
    void queue(const ThreadMessage& message);
    // A wait inside a handler that takes the stop record puts it back first in the queue and ends,
    // so that the loop itself takes it and stops; true when it was the stop record.
    bool putBackStop(const ThreadMessage& message);
    void messageLoop();
    // getMessage; in a wait on the peer's answer to a question asked at *askedMs, answerOverdue
    // may end it early.
    int takeMessage(ThreadMessage& out, uint32_t timeoutMs, TsUtils::ErrorCode& error,
                    const uint32_t* askedMs);
    // Waits for the wake-up event up to timeoutMs on the tick (0: no limit); true when set.
    bool waitWakeUp(uint32_t timeoutMs, const uint32_t* askedMs);

    std::atomic<int> running_{0};
    mutable std::recursive_mutex queueLock_;
    std::recursive_mutex requestLock_;
    kxos::Event wakeUp_{false};
    TsUtils::SequenceST<ThreadMessage, 100> storage_;
    ThreadMessage* head_ = nullptr;
    ThreadMessage* tail_ = nullptr;
    ThreadMessage* free_ = nullptr;
    int count_ = 0;
    std::thread loop_;
    std::atomic<Pump> pump_{nullptr};
    std::atomic<void*> pumpContext_{nullptr};
};

}  // namespace zdr
