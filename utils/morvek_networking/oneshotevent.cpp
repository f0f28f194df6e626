// One-shot events: manual-reset events that copies share, with an optional notify handler, and
// the process-wide cache of the system events behind them.
#include "utils/morvek_networking/include/morvek_networking/oneshotevent.h"

#include <atomic>
#include <mutex>
#include <new>

#include "platform/os/events.h"
#include "utils/morvek_networking/include/morvek_networking_private/event_setup.h"

namespace Morvek {

namespace {

constexpr int kSlabs = 6;
// One uint64_t of the use bitmap covers a slab, so a slab can hold no more than 64 records.
constexpr int kSlabSize = 64;
// Bit of m_flags that tells what m_record points to: a NotifyRecord when set, the EventRecord
// itself when clear.
constexpr uint8_t kNotifyRecord = 0x1;

struct EventRecord {
    kxos::Event event{true};
    // 0 while one object uses the record; else the number of objects sharing it.
    std::atomic<int64_t> shares{0};
    // Stays -1 for a record allocated on its own. A slab record gets its slot at its first use and
    // keeps it, because slabs are not freed.
    int32_t cacheSlot = -1;
};

// Belongs to a single OneShotEvent, unlike the event record it points to, which several may share.
// The handler is null in an object that became a reference without having one installed.
struct NotifyRecord {
    EventRecord* record;
    OneShotEventNotifyHandler handler;
    void* userData;
};

// Six slabs of 64 records, each slab made on first use; released records keep their event.
struct HandleCache {
    std::mutex lock;
    uint64_t inUse[kSlabs] = {};
    EventRecord* slabs[kSlabs] = {};
    int made = 0;

    // Hands out the lowest free record. Null means that all 384 are taken or that a slab could not
    // be allocated; newRecord then allocates a separate record.
    EventRecord* take() {
        std::lock_guard<std::mutex> guard(lock);
        for (int s = 0; s < kSlabs; ++s) {
            if (inUse[s] == ~uint64_t(0)) continue;
            if (!slabs[s]) {
                slabs[s] = new (std::nothrow) EventRecord[kSlabSize];
                if (!slabs[s]) return nullptr;
            }
            // The full-slab test above guarantees a zero bit here, which matters because the
            // builtin is undefined for 0. With the low three bits in use, bit 3 is chosen.
            int bit = __builtin_ctzll(~inUse[s]);
            inUse[s] |= uint64_t(1) << bit;
            EventRecord* r = &slabs[s][bit];
            if (r->cacheSlot < 0) {
                // Slab 2, bit 5 becomes slot 133, and give gets both back from it: 133 / 64 is 2
                // and 133 % 64 is 5.
                r->cacheSlot = s * kSlabSize + bit;
                ++made;
            }
            return r;
        }
        return nullptr;
    }

    // Only the use bit changes, so the caller must have reset the event already, or the next user
    // would find it signalled.
    void give(EventRecord* r) {
        std::lock_guard<std::mutex> guard(lock);
        inUse[r->cacheSlot / kSlabSize] &= ~(uint64_t(1) << (r->cacheSlot % kSlabSize));
    }
};

// Lives as long as the process: records handed out may outlive any static teardown order.
HandleCache& handleCache() {
    static HandleCache* cache = new HandleCache;
    return *cache;
}

EventRecord* newRecord() {
    if (Networking::libraryState() == 1) {
        if (EventRecord* r = handleCache().take()) return r;
    }
    return new EventRecord;
}

// The record's own slot decides where it goes, not the current library state, so a cache record
// returns to the cache even after the state has changed.
void releaseRecord(EventRecord* r) {
    if (!r) return;
    if (r->cacheSlot >= 0) {
        // Must come before give: once the use bit is clear, another thread may take the record.
        r->shares.store(0);
        handleCache().give(r);
    } else {
        delete r;
    }
}

}  // namespace

struct OneShotEventAccess {
    static EventRecord* record(const OneShotEvent& e) {
        if (e.m_flags & kNotifyRecord) return static_cast<NotifyRecord*>(e.m_record)->record;
        return static_cast<EventRecord*>(e.m_record);
    }
    static NotifyRecord* notify(const OneShotEvent& e) {
        return (e.m_flags & kNotifyRecord) ? static_cast<NotifyRecord*>(e.m_record) : nullptr;
    }
    // -1 to carry the operation out, else the result to report.
    static int ask(const OneShotEvent& e, OneShotEventNotifyType type) {
        NotifyRecord* n = notify(e);
        if (!n || !n->handler) return -1;
        const int32_t answer = n->handler(&e, type, n->userData);
        if (answer == kOneShotProceed) return -1;
        // Any answer other than proceed or skip-false skips the operation and reports true.
        return answer == kOneShotSkipFalse ? 0 : 1;
    }
    // The operation on the event record, unless the handler answers in its place.
    template <class Action>
    static mvbool carryOut(const OneShotEvent& e, OneShotEventNotifyType type, Action&& action) {
        const int answer = ask(e, type);
        if (answer >= 0) return answer == 1;
        action(record(e)->event);
        return true;
    }
};

using Access = OneShotEventAccess;

OneShotEvent::OneShotEvent() : m_record(newRecord()) {}

OneShotEvent::OneShotEvent(const OneShotEvent& other) { setReferenceOf(other); }

OneShotEvent::~OneShotEvent() {
    NotifyRecord* n = Access::notify(*this);
    // The answer is ignored here, since destruction cannot be skipped.
    if (n && n->handler) n->handler(this, kOneShotDestroy, n->userData);
    EventRecord* r = Access::record(*this);
    if (r) {
        bool last = true;
        // Zero means a sole user. With two sharers the first to go takes the count from 2 to 1 and
        // leaves the event alone; the second takes it from 1 to 0 and releases it.
        if (r->shares.load() != 0) {
            last = r->shares.fetch_sub(1) == 1;
            if (last) r->shares.store(0);
        }
        if (last) {
            r->event.reset();
            releaseRecord(r);
        }
    }
    delete n;
}

mvbool OneShotEvent::set() {
    return Access::carryOut(*this, kOneShotSet, [](kxos::Event& e) { e.set(); });
}

mvbool OneShotEvent::reset() {
    return Access::carryOut(*this, kOneShotReset, [](kxos::Event& e) { e.reset(); });
}

// Does not use carryOut, because the result is the event's state and not plain success. A wait of
// 0 polls without blocking.
mvbool OneShotEvent::check() {
    const int answer = Access::ask(*this, kOneShotCheck);
    if (answer >= 0) return answer == 1;
    return Access::record(*this)->event.wait(0) == kxos::WAIT_OBJECT_0;
}

mvbool OneShotEvent::wait() const {
    return Access::carryOut(*this, kOneShotWait, [](kxos::Event& e) { e.wait(); });
}

mvbool OneShotEvent::waitAndReset() {
    return Access::carryOut(*this, kOneShotWaitAndReset, [](kxos::Event& e) {
        e.wait();
        e.reset();
    });
}

// Leaves this object unchanged if the other has no record, if both already use the same one, or if
// its own event is shared.
void OneShotEvent::setReferenceOf(const OneShotEvent& other) {
    EventRecord* shared = Access::record(other);
    EventRecord* own = Access::record(*this);
    if (!shared || shared == own) return;
    if (own && own->shares.load() != 0) return;
    // A record used by one object counts both users once shared.
    int64_t expected = 0;
    // The exchange turns 0 into 2 for the first sharing; later ones find a non-zero count and add
    // one, so a third user makes it 3.
    if (!shared->shares.compare_exchange_strong(expected, 2)) shared->shares.fetch_add(1);
    if (own) {
        own->event.reset();
        releaseRecord(own);
    }
    // A notify record that already exists keeps its handler and is only pointed at the shared
    // event.
    NotifyRecord* n = Access::notify(*this);
    if (!n) {
        n = new NotifyRecord{nullptr, nullptr, nullptr};
        m_record = n;
        m_flags |= kNotifyRecord;
    }
    n->record = shared;
}

mvbool OneShotEvent::installNotifyHandler(Err& err, OneShotEventNotifyHandler handler, void* userData) {
    if (err.isError()) return false;
    NotifyRecord* n = Access::notify(*this);
    if (n && n->handler) return err.setError(ErrCode::kAlreadyDone, __FILE__, __LINE__, "%s", "");
    // An object that became a reference already has a notify record with no handler, and that one
    // is filled in.
    if (!n) {
        n = new NotifyRecord{static_cast<EventRecord*>(m_record), nullptr, nullptr};
        m_record = n;
        m_flags |= kNotifyRecord;
    }
    n->handler = handler;
    n->userData = userData;
    return true;
}

mvbool OneShotEvent::getInstalledNotifyHandler(OneShotEventNotifyHandler* handler, void** userData) const {
    NotifyRecord* n = Access::notify(*this);
    if (!n) return false;
    if (handler) *handler = n->handler;
    if (userData) *userData = n->userData;
    return true;
}

void OneShotEvent::constructMultiple(OneShotEvent* events, int count) {
    for (int i = 0; i < count; ++i) new (&events[i]) OneShotEvent();
}

void OneShotEvent::destructMultiple(OneShotEvent* events, int count) {
    if (!events) return;
    for (int i = 0; i < count; ++i) events[i].~OneShotEvent();
}

// Waits on one event after another. The events are manual-reset, so one set early is still
// signalled when its turn comes. A handler that skips the wait makes the loop pass over its event.
void OneShotEvent::waitMultiple(OneShotEvent* events, int count) {
    for (int i = 0; i < count; ++i) {
        if (Access::ask(events[i], kOneShotWait) >= 0) continue;
        Access::record(events[i])->event.wait();
    }
}

namespace Networking {

bool oneShotEventFromCacheForTesting(const OneShotEvent& event) {
    const EventRecord* r = OneShotEventAccess::record(event);
    return r && r->cacheSlot >= 0;
}

}  // namespace Networking

}  // namespace Morvek
