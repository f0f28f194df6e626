/*
 * Carries messages from the network threads to the code that handles them. Network events and
 * local posts become records in one linked queue, and each added record sets the wake-up event.
 * The loop thread takes a record under the request lock and handles it after letting go. A
 * requester keeps that lock until its answer comes and handles what else arrives meanwhile, so the
 * loop cannot take the answer from it. The end of the loop is a record in the same queue, which
 * nested waits put back for the loop to find.
 */
#include "zelk_dr1/session/message_thread.h"

#include "zelk_dr1/session/messages.h"

#include "platform/os/debug_output.h"
#include "platform/os/tick_count.h"
#include "sdkutils/base/sysinfo.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace zdr {

namespace {

// The longest real wait between looks at the tick: a test that moves the tick sees its time-out
// within this.
constexpr uint32_t kWaitSliceMs = 10;

}  // namespace

MessageThread::~MessageThread() {
    // A subclass stops both in its own destructor, before its handlers go; this only catches
    // what was left.
    stopThread();
    // stopThread returns at once when the loop has already ended, but the thread object is then
    // still joinable, and destroying it in that state would end the process.
    if (loop_.joinable()) loop_.join();
    if (initialised()) cleanupNM();
}

// The defaults suit a subclass that offers no streams, has no idle work and cannot be aborted.
TsUtils::PStream* MessageThread::getStream(int32_t, const uint8_t*, uint32_t) { return nullptr; }
void MessageThread::streamDone(ThreadMessage*, int32_t, TsUtils::PStream*, int) {}
void MessageThread::onIdle() {}
int MessageThread::isAborted() { return 0; }
void MessageThread::onThreadStart() {}

void MessageThread::setPump(Pump pump, void* context) {
    // The context goes in first. stopThread reads the pump and then the context, so it cannot call
    // the first pump set with a context that is still null.
    pumpContext_.store(context);
    pump_.store(pump);
}

int MessageThread::queuedCount() const {
    std::lock_guard<std::recursive_mutex> guard(queueLock_);
    return count_;
}

int MessageThread::storedRecords() const {
    std::lock_guard<std::recursive_mutex> guard(queueLock_);
    return storage_.count();
}

// The record comes back with its old contents, next included, so the caller must overwrite them.
// The queue keeps plain pointers into the storage, so records must stay where they are while it
// grows.
ThreadMessage* MessageThread::takeRecord() {
    ThreadMessage* record = free_;
    if (record != nullptr)
        free_ = record->next;
    else
        record = storage_.add(1);
    return record;
}

void MessageThread::queue(const ThreadMessage& message) {
    std::lock_guard<std::recursive_mutex> guard(queueLock_);
    ThreadMessage* record = takeRecord();
    *record = message;
    // The copy above brought the message's own next along; left in place it would tie a foreign
    // record to the end of the queue.
    record->next = nullptr;
    if (tail_ != nullptr)
        tail_->next = record;
    else
        head_ = record;
    tail_ = record;
    ++count_;
    // Set under the queue lock. takeMessage resets the event under the same lock and only when it
    // sees the queue empty, so a record added just after that look still wakes it.
    wakeUp_.set();
}

bool MessageThread::putBackStop(const ThreadMessage& message) {
    if (message.code != TM_STOP_THREAD) return false;
    std::lock_guard<std::recursive_mutex> guard(queueLock_);
    ThreadMessage* record = takeRecord();
    *record = message;
    // It goes to the front, so messages posted after the stop stay behind it and are left in the
    // queue when the loop ends.
    record->next = head_;
    head_ = record;
    // With an empty queue the record is also the last one. If tail_ stayed null, the next queue()
    // would set head_ to its own record and lose the stop.
    if (tail_ == nullptr) tail_ = record;
    ++count_;
    wakeUp_.set();
    return true;
}

TsUtils::ErrorCode MessageThread::postMessage(ConnectionId id, int32_t code, int32_t param1, int32_t param2,
                                              int32_t param3, const void* data, uint32_t length,
                                              int32_t session) {
    if (session == -1) session = sessionId_.load();
    if (id.isNull()) {
        ThreadMessage message;
        message.sessionId = session;
        message.code = code;
        message.param1 = param1;
        message.param2 = param2;
        message.param3 = param3;
        // The pointer itself is queued. With a length other than zero it is later given to
        // std::free, unless a handler takes it or it comes back as a reply, so a local caller must
        // pass malloc memory and give it up.
        message.data = const_cast<void*>(data);
        message.dataLength = length;
        queue(message);
        return {};
    }
    const int32_t sent = sendAppMessageData(id, uint32_t(session), uint32_t(code), uint32_t(param1),
                                            uint32_t(param2), uint32_t(param3), data, length);
    if (sent != 0) return TsUtils::makeError("Thread::postMessage", sent, "SendMessage() failed (%i)", sent);
    return {};
}

bool MessageThread::waitWakeUp(uint32_t timeoutMs, const uint32_t* askedMs) {
    const uint32_t start = kxos::tickCountMs();
    for (;;) {
        if (askedMs != nullptr && answerOverdue(*askedMs)) return false;
        uint32_t slice = kWaitSliceMs;
        if (timeoutMs != 0) {
            // Unsigned subtraction stays right when the tick wraps: from 4294967290 to 10 it gives
            // 16.
            const uint32_t elapsed = kxos::tickCountMs() - start;
            if (elapsed >= timeoutMs) return false;
            // The last slice is cut to what is left: with a time-out of 15 and 10 already gone, it
            // waits 5.
            slice = std::min(slice, timeoutMs - elapsed);
        }
        if (wakeUp_.wait(slice) == kxos::WAIT_OBJECT_0) return true;
    }
}

int MessageThread::getMessage(ThreadMessage& out, uint32_t timeoutMs, TsUtils::ErrorCode& error) {
    return takeMessage(out, timeoutMs, error, nullptr);
}

int MessageThread::takeMessage(ThreadMessage& out, uint32_t timeoutMs, TsUtils::ErrorCode& error,
                               const uint32_t* askedMs) {
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> guard(queueLock_);
            // The queue is looked at before the abort flag, so a message that is already there is
            // handed out even during an abort.
            if (ThreadMessage* record = head_) {
                head_ = record->next;
                if (head_ == nullptr) tail_ = nullptr;
                out = *record;
                out.next = nullptr;
                // The record goes on the free list once its contents are copied out; from here on
                // another thread may fill it as soon as the lock is free.
                record->next = free_;
                free_ = record;
                --count_;
                error.clear();
                return 1;
            }
            wakeUp_.reset();
        }
        const bool woken = waitWakeUp(timeoutMs, askedMs);
        // After every wait, also when the event came: an abort ends every wait.
        if (isAborted()) {
            kxos::outputDebugString("Network thread: abort received while waiting for message.\n");
            error = TsUtils::makeError("Thread::getMessage", 0,
                                       "Rendering aborted while waiting for network message");
            return 0;
        }
        // A wake-up without a record, as wake() or a direct message causes, goes round again and
        // starts the time-out anew.
        if (timeoutMs != 0 && !woken) {
            // A time-out returns 0 with the error clear, an abort returns 0 with it set; callers
            // tell the two apart by that.
            error.clear();
            return 0;
        }
    }
}

namespace {

// What a handled message leaves behind: its data is its own unless the handler took it (and
// cleared it); streams' records carry no length and are not theirs to free.
void releaseHandled(ThreadMessage& message) {
    if (message.data != nullptr && message.dataLength != 0) std::free(message.data);
    message.data = nullptr;
}

// A peer asked is answered by that peer alone: another one's message of the reply's code would
// be taken for its answer.
bool repliesFor(const ThreadMessage& reply, ConnectionId asked) {
    // A question to this object's own queue or to all hosts names no single peer, so the first
    // reply with the right code will do.
    return asked.isNull() || asked == kAllHostsId || reply.connectionId == asked;
}

}  // namespace

void MessageThread::sendMessage(TsUtils::ErrorCode& error, ThreadMessage& reply, ConnectionId id,
                                int32_t code, int32_t param1, int32_t param2, int32_t param3,
                                const void* data, uint32_t length, int wait) {
    // Held until the answer is in, so that the loop cannot take it. The lock is recursive because
    // a handler called from the wait below may send a request of its own on this thread.
    std::lock_guard<std::recursive_mutex> guard(requestLock_);
    if (isAborted()) {
        error = TsUtils::makeError("Thread::sendMessage", 0, "Rendering is currently aborted");
        return;
    }
    TsUtils::ErrorCode posted = postMessage(id, code, param1, param2, param3, data, length, -1);
    if (posted.isError()) {
        error = TsUtils::wrapError(posted, "Thread::sendMessage", 0, "postMessage() failed");
        return;
    }
    error.clear();
    if (wait == 0) return;
    if (isAborted()) {
        error = TsUtils::makeError("Thread::sendMessage", 0, "Rendering aborted while rendering for reply");
        return;
    }
    // Read once, before the first wait. kReplyWaitMs starts again with each message taken and so
    // measures silence, while answerOverdue gets this fixed tick and can limit the whole wait.
    const uint32_t asked = kxos::tickCountMs();
    TsUtils::ErrorCode waited;
    for (;;) {
        const int taken = takeMessage(reply, kReplyWaitMs, waited, &asked);
        if (taken == 1 && putBackStop(reply)) {
            error = TsUtils::makeError("Thread::sendMessage", 0, "The network thread is stopping");
            return;
        }
        // A reply carries the asked code in param1, not in its own code. A refusal is built in the
        // same way and so also counts as an answer. The matched reply is neither handled nor freed
        // here: its data passes to the caller.
        if (taken == 0 || waited.isError() || (reply.param1 == code && repliesFor(reply, id))) {
            if (waited.isError())
                error = TsUtils::wrapError(waited, "Thread::sendMessage", 0, "getMessage() failed");
            else if (taken == 0)
                error =
                    TsUtils::makeError("Thread::sendMessage", 0,
                                       "No response received for the specified timeout of %u", kReplyWaitMs);
            return;
        }
        handleMessage(reply);
        releaseHandled(reply);
        // The handler may have run for long, so the flag is read again before the next wait.
        if (isAborted()) {
            error =
                TsUtils::makeError("Thread::sendMessage", 0, "Rendering aborted while rendering for reply");
            return;
        }
    }
}

int MessageThread::requestStream(ThreadMessage& out, ConnectionId id, int32_t kind, const void* request,
                                 uint32_t length, TsUtils::PStream* sink) {
    std::lock_guard<std::recursive_mutex> guard(requestLock_);
    TsUtils::debugPrintf("Network thread: Receiving a stream\n");
    if (isAborted()) {
        TsUtils::debugPrintf("Network thread: send aborted\n");
        return 0;
    }
    if (openStream(id, uint32_t(sessionId_.load()), uint32_t(kind), request, length, sink) != 0) {
        TsUtils::debugPrintf("Network thread: message send failed\n");
        return 0;
    }
    TsUtils::debugPrintf("Network thread: message sent, waiting for result\n");
    const uint32_t asked = kxos::tickCountMs();
    while (!isAborted()) {
        TsUtils::ErrorCode error;
        const int taken = takeMessage(out, kReplyWaitMs, error, &asked);
        TsUtils::debugPrintf("Network thread: got result\n");
        // Unlike in sendMessage, silence is no failure here: the loop looks at the abort flag and
        // waits on. It ends with the stream's end record, an abort or the stop record.
        if (taken == 0) continue;
        if (putBackStop(out)) break;
        if ((out.code == TM_PROCESS_STREAM || out.code == TM_STREAM_ERROR) && out.param1 == kind &&
            repliesFor(out, id)) {
            TsUtils::debugPrintf("Message result is %x, %x, %x\n", unsigned(out.code), unsigned(out.param1),
                                 unsigned(out.param2));
            handleMessage(out);
            // A failed stream also returns 1, so the caller has to look at out.code. The record is
            // not released, and out.data still points to the stream.
            return 1;
        }
        handleMessage(out);
        releaseHandled(out);
    }
    TsUtils::debugPrintf("Network thread: send aborted\n");
    return 0;
}

int MessageThread::waitEvent(kxos::Event& event) {
    const uint32_t asked = kxos::tickCountMs();
    for (;;) {
        const uint32_t start = kxos::tickCountMs();
        bool signalled = false;
        // Gives the event 50 ms on the tick, in real waits of at most 10 ms, before a message is
        // taken from the queue.
        while (!(signalled = event.wait(kWaitSliceMs) == kxos::WAIT_OBJECT_0) &&
               kxos::tickCountMs() - start < 50) {
        }
        if (signalled) {
            // Gives back the one level of the lock that the caller took. Each way out does this,
            // so the caller must not unlock again.
            requestLock_.unlock();
            return 1;
        }
        if (isAborted()) {
            requestLock_.unlock();
            return 0;
        }
        ThreadMessage message;
        TsUtils::ErrorCode error;
        if (takeMessage(message, kReplyWaitMs, error, &asked) == 1) {
            if (putBackStop(message)) {
                requestLock_.unlock();
                return 0;
            }
            handleMessage(message);
            releaseHandled(message);
        }
    }
}

void MessageThread::messageLoop() {
    // Runs before running_ is set, so the subclass has finished its start when runThread returns.
    onThreadStart();
    running_.store(1);
    uint32_t lastIdle = kxos::tickCountMs();
    for (;;) {
        ThreadMessage message;
        TsUtils::ErrorCode error;
        int taken;
        // At least 1, because a time-out of 0 would mean a wait without limit and the idle call
        // would not come.
        const uint32_t wait = std::max(idleWaitMs(), 1u);
        {
            // The lock covers the take and not the handling, so a requester on another thread can
            // get in between, and a handler can wait for replies itself.
            std::lock_guard<std::recursive_mutex> guard(requestLock_);
            taken = getMessage(message, wait, error);
        }
        const uint32_t now = kxos::tickCountMs();
        // The second test serves steady traffic, in which no wait runs out: with a wait of 20000,
        // messages every 5000 bring the idle call at the fifth, 25000 after the last one.
        if (taken == 0 || now - lastIdle > wait) {
            onIdle();
            lastIdle = now;
        }
        if (taken == 0) continue;
        if (message.code == TM_STOP_THREAD) break;
        handleMessage(message);
        releaseHandled(message);
    }
    kxos::outputDebugString("Terminating Zelk network thread\n");
    running_.store(0);
}

void MessageThread::runThread() {
    if (running_.load() != 0) return;
    // A loop that ended by itself leaves a joinable thread behind, and assigning over that would
    // end the process.
    if (loop_.joinable()) loop_.join();
    loop_ = std::thread([this] { messageLoop(); });
    while (running_.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void MessageThread::stopThread() {
    if (running_.load() == 0) return;
    // An empty record has the stop code. It goes to the end of the queue, so what was posted
    // earlier is handled first.
    queue(ThreadMessage{});
    TsUtils::debugPrintf("Waiting for Zelk DR thread to exit\n");
    while (running_.load() != 0) {
        if (Pump pump = pump_.load()) pump(pumpContext_.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // running_ drops shortly before the thread returns; the join waits for the rest.
    if (loop_.joinable() && loop_.get_id() != std::this_thread::get_id()) loop_.join();
    TsUtils::debugPrintf("Zelk DR network thread closed\n");
}

int MessageThread::onMessage(NMMessage& n) {
    const int32_t session = sessionId_.load();
    // Session 0 means no session yet and lets everything in. Direct messages pass whatever their
    // session.
    if (session != 0 && n.sessionId != session && n.direct == 0) {
        TsUtils::ErrorCode ignored =
            postMessage(n.connectionId, TM_REPLY_REFUSED, n.code, 0, 0, nullptr, 0, -1);
        std::free(n.data);
        // Cleared after the free, as it is below when the record takes the data over, so that the
        // network side is not left with a pointer it no longer owns.
        n.data = nullptr;
        return 2;
    }
    ThreadMessage message;
    message.connectionId = n.connectionId;
    message.peerAddress = n.peerAddress;
    message.sessionId = n.sessionId;
    message.code = n.code;
    message.param1 = n.param1;
    message.param2 = n.param2;
    message.param3 = n.param3;
    message.data = n.data;
    message.dataLength = uint32_t(n.dataLength);
    n.data = nullptr;
    if (n.direct != 0) {
        // Runs on the network thread and past the queue, so it can overlap with a message the loop
        // is handling.
        const int result = handleMessage(message) != 0 ? 1 : 0;
        if (result) wakeUp_.set();
        // Handled at once: nothing queued keeps the data.
        std::free(message.data);
        return result;
    }
    queue(message);
    return 0;
}

void MessageThread::onStreamEnd(const StreamInfo& info, TsUtils::PStream* stream, int failed) {
    const int32_t session = sessionId_.load();
    if (session != 0 && int32_t(info.sessionId) != session) {
        // The stream is still reported, as failed and without a record, but nothing is queued, so
        // no waiting requester hears of it.
        streamDone(nullptr, int32_t(info.kind), stream, 1);
        return;
    }
    ThreadMessage message;
    message.connectionId = info.connectionId;
    message.sessionId = int32_t(info.sessionId);
    message.code = failed ? TM_STREAM_ERROR : TM_PROCESS_STREAM;
    message.param1 = int32_t(info.kind);
    // The length stays zero, which keeps releaseHandled from freeing the stream as if it were
    // message data.
    message.data = stream;
    message.param2 = int32_t(hostNames().peerAddress(info.connectionId));
    // Called before the record is queued, since another thread may take and handle it as soon as
    // it is in.
    streamDone(&message, int32_t(info.kind), stream, failed);
    queue(message);
}

}  // namespace zdr
