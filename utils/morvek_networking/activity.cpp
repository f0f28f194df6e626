// Activities: the begin/end state of one unit of asynchronous work, changed from any thread
// under a busy bit, with a result and an event to wait on.
#include "utils/morvek_networking/include/morvek_networking/activity.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"
#include "utils/morvek_networking/include/morvek_networking_private/utils_private.h"

namespace Morvek {

// The state shared by the threads: the flags, with the lock among them as one bit, and the event
// that waiters block on.
struct ActivityState {
    std::atomic<uint32_t> bits{0};
    OneShotEvent event;
};

namespace {

// getState hands out the first four flags unchanged and isStillRunning tests them with the kGs
// constants, so the two sets of values must agree.
constexpr uint32_t kBegan = 0x01;
constexpr uint32_t kEnded = 0x02;
constexpr uint32_t kAborted = 0x04;
constexpr uint32_t kClosed = 0x08;
constexpr uint32_t kPlainMode = 0x10;
constexpr uint32_t kEventedMode = 0x20;
// Works as a spin lock: acquire sets it, and each path after that must call releaseBusy or other
// threads wait forever.
constexpr uint32_t kBusy = 0x40;
constexpr uint32_t kRestartableBit = 0x80;

void sleepOneMs() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Sets bits together with busy; returns the state before, without busy.
uint32_t acquire(std::atomic<uint32_t>& bits, uint32_t set) {
    // The requested bits go in along with busy, before the caller knows whether they may stay. The
    // caller decides from the returned old state and has releaseBusy take back what must not
    // remain. A failed exchange reloads old, so the loop tests for busy again.
    uint32_t old = bits.load();
    for (;;) {
        if (old & kBusy) {
            sleepOneMs();
            old = bits.load();
        } else if (bits.compare_exchange_weak(old, old | set | kBusy)) {
            return old;
        }
    }
}

// One atomic step drops busy and the unwanted bits together, so no thread can acquire the state in
// between.
void releaseBusy(std::atomic<uint32_t>& bits, uint32_t clear = 0) { bits.fetch_and(~(kBusy | clear)); }

int32_t onActivityEventNotice(const OneShotEvent*, OneShotEventNotifyType, void*) {
    // Setting the event reports the end; it must not take the ended bit back.
    return kOneShotProceed;
}

}  // namespace

void Activity::construct(AEv mode, ARestartable restartable, int) {
    m_state = new ActivityState;
    uint32_t bits = 0;
    if (mode == kPlain) {
        bits = kPlainMode;
    } else {
        // An evented activity that starts as begun and restartable gets 0x20 + 0x01 + 0x80 = 0xA1.
        bits = kEventedMode | (mode == kEventedBegun ? kBegan : 0);
        Err ignored;
        m_state->event.installNotifyHandler(ignored, onActivityEventNotice, this);
    }
    if (restartable == kRestartable) bits |= kRestartableBit;
    m_state->bits.store(bits);
}

Activity::~Activity() {
    const uint32_t bits = m_state->bits.load();
    if ((bits & kBegan) && !(bits & kEnded)) m_state->event.set();
    delete m_state;
}

// Succeeds on a first begin, or on a restartable activity whose last run has ended. Work that is
// still running, aborted or closed gives false.
mvbool Activity::begin() {
    std::atomic<uint32_t>& bits = m_state->bits;
    const uint32_t old = acquire(bits, kBegan);
    if (old & (kAborted | kClosed)) {
        releaseBusy(bits, kBegan | (old & kEnded));
        return false;
    }
    if (old & kBegan) {
        if ((old & kRestartableBit) && (old & kEnded)) {
            // The old run's event is reset while busy is still held, before the new run is
            // published, or a waiter could return on the earlier end. A plain restartable activity
            // goes from 0x93 to 0x91 here.
            m_state->event.reset();
            releaseBusy(bits, kEnded);
            return true;
        }
        releaseBusy(bits);
        return false;
    }
    releaseBusy(bits, kEnded);
    return true;
}

mvbool Activity::beginEnd() {
    std::atomic<uint32_t>& bits = m_state->bits;
    const uint32_t old = acquire(bits, kBegan | kEnded);
    if (old & kBegan) {
        releaseBusy(bits, kEnded);
        return false;
    }
    if (old & kEnded) {
        releaseBusy(bits);
        return false;
    }
    if (old & kClosed) {
        releaseBusy(bits, kBegan | kEnded);
        return false;
    }
    // The result is written under busy and before the event is set, so a waiter that wakes finds
    // it in place.
    m_result = Err();
    releaseBusy(bits);
    m_state->event.set();
    return true;
}

// The first end wins: one that arrives after abort has ended the work leaves the "aborted" result
// alone. Ending work that has not begun marks it as begun and ended, unless it was aborted.
void Activity::end(const Err* result) {
    std::atomic<uint32_t>& bits = m_state->bits;
    const uint32_t old = acquire(bits, kBegan | kEnded);
    if (!(old & kBegan) && (old & kAborted)) {
        releaseBusy(bits, kBegan | kEnded);
        return;
    }
    if (old & kEnded) {
        releaseBusy(bits);
        return;
    }
    // Success is reported by passing null, which leaves m_result as it is. A result object that
    // holds no error is turned into "unknown error".
    if (result) {
        m_result = *result;
        if (result->isOk()) m_result.setApplicationError("unknown error");
    }
    releaseBusy(bits);
    m_state->event.set();
}

// Both bits are set provisionally and taken back if nothing had begun: 0x10 becomes 0x53 and then
// 0x10 again. The result is not touched.
void Activity::endIfStarted() {
    std::atomic<uint32_t>& bits = m_state->bits;
    const uint32_t old = acquire(bits, kBegan | kEnded);
    if (old & kEnded) {
        releaseBusy(bits);
        return;
    }
    if (old & kBegan) {
        releaseBusy(bits);
        m_state->event.set();
        return;
    }
    releaseBusy(bits, kBegan | kEnded);
}

void Activity::abort() {
    std::atomic<uint32_t>& bits = m_state->bits;
    const uint32_t old = acquire(bits, kAborted);
    // The first abort of running work ends it. In other cases just the aborted flag stays, which
    // makes a later begin fail.
    if (!(old & kAborted) && (old & kBegan) && !(old & kEnded)) {
        bits.fetch_or(kEnded);
        m_result = Err();
        m_result.setApplicationError("aborted");
        m_result.becomeReported();
        releaseBusy(bits);
        m_state->event.set();
        return;
    }
    releaseBusy(bits);
}

// Does not wait for a begin: work that has not begun returns at once, and the status tells whether
// it was aborted. The status pointer may be null.
void Activity::awaitEnd(AwaitStatus* status) {
    const uint32_t old = m_state->bits.load() & ~kBusy;
    AwaitStatus result;
    if (old & kBegan) {
        m_state->event.wait();
        result = kEnded;
    } else {
        result = (old & kAborted) ? kAbortedNeverBegun : kNeverBegun;
    }
    if (status) *status = result;
}

void Activity::awaitBeganAndEnded() {
    for (int attempt = 1; !(m_state->bits.load() & kBegan); ++attempt) {
        // Work aborted before it began may have no end to wait for, so polling stops here.
        if (m_state->bits.load() & kAborted) return;
        Networking::busyWaitInternal(attempt, 0);
    }
    m_state->event.wait();
}

mvbool Activity::isStillRunning(mvbool close) {
    uint32_t bits;
    if (close) {
        // Closing and reading the state happen in one step, so no begin can slip in between. The
        // answer describes the state before the close, and running work is not stopped.
        bits = acquire(m_state->bits, kClosed);
        releaseBusy(m_state->bits);
    } else {
        bits = getState();
        return (bits & kGsBegan) && !(bits & kGsEnded);
    }
    return (bits & kBegan) && !(bits & kEnded);
}

uint32_t Activity::getState() const {
    uint32_t bits = m_state->bits.load();
    // While busy is held the flags may be provisional, so the reader waits until they settle.
    while (bits & kBusy) {
        sleepOneMs();
        bits = m_state->bits.load();
    }
    uint32_t out = bits & (kBegan | kEnded | kAborted | kClosed);
    if (bits & kRestartableBit) out |= kGsRestartable;
    return out;
}

OneShotEvent& Activity::getEventObject() { return m_state->event; }

}  // namespace Morvek
