/*
 * Implements the library's locks as thin wrappers, each owning one heap record made by `make` and
 * freed by `destroy`. A move passes the record on and leaves null behind, after which an object
 * may only be destroyed or assigned to. The semaphore is a count under a mutex with a condition
 * variable, and the two mutexes forward to the standard ones. The reader-writer lock adds a count
 * of waiting writers to the system's lock, which arriving readers consult first.
 */
#include "sources/VerrinLib/thread/locks.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/memory.h"

namespace Verrin {

namespace {

template <class T, class... Args>
T* make(Args&&... args) {
    // The alignment is at least 16 and rises with the type, as for ReadWriteRecord, whose counter
    // needs 64.
    return new (verrinMalloc(sizeof(T), alignof(T) > 16 ? alignof(T) : 16)) T(std::forward<Args>(args)...);
}

template <class T>
void destroy(T* object) {
    // Null is the state after a move, and the freeing function below accepts only non-null
    // pointers.
    if (!object) return;
    object->~T();
    Detail::verrinFreeNonNull(object);
}

}  // namespace

struct Semaphore::Record {
    int32_t count = 0;
    // Zero means that the count has no upper limit.
    int32_t maximum = 0;
    std::mutex lock;
    std::condition_variable signal;
};

Semaphore::Semaphore() : m_record(make<Record>()) {}

Semaphore::Semaphore(int32_t initial, int32_t maximum) {
    // An initial 3 with maximum 2 is refused, with maximum 0 accepted. The check precedes the
    // allocation, so throwing leaks nothing.
    if (initial < 0 || maximum < 0 || (maximum > 0 && maximum < initial))
        throw Exception(u"Invalid initial arguments to Semaphore.");
    m_record = make<Record>();
    m_record->count = initial;
    m_record->maximum = maximum;
}

Semaphore::Semaphore(Semaphore&& o) noexcept : m_record(o.m_record) { o.m_record = nullptr; }

Semaphore& Semaphore::operator=(Semaphore&& o) noexcept {
    if (this != &o) {
        destroy(m_record);
        m_record = o.m_record;
        o.m_record = nullptr;
    }
    return *this;
}

Semaphore::~Semaphore() { destroy(m_record); }

// A timeout of 0 waits without limit, a negative one does not wait at all, and a positive one
// waits that many milliseconds at most.
bool Semaphore::passOrWait(int64_t timeoutMilliseconds) {
    std::unique_lock<std::mutex> lock(m_record->lock);
    const auto available = [&] { return m_record->count > 0; };
    if (timeoutMilliseconds == 0) {
        m_record->signal.wait(lock, available);
    } else if (timeoutMilliseconds < 0 ||
               !m_record->signal.wait_until(
                   lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds),
                   available)) {
        // Reached with a negative timeout, or once the time is up; the count decides in both
        // cases.
        if (!available()) return false;
    }
    // The lock is still held since the test, so no other thread can take this unit and the count
    // stays at or above zero.
    --m_record->count;
    return true;
}

bool Semaphore::tryPass() { return passOrWait(-1); }

bool Semaphore::signal() {
    {
        std::lock_guard<std::mutex> lock(m_record->lock);
        // At the maximum the signal is refused: the count stays and nobody is woken.
        if (m_record->maximum > 0 && m_record->count == m_record->maximum) return false;
        ++m_record->count;
    }
    // Sent after the mutex is released, so the woken thread need not block on it. One unit lets
    // one thread pass, so one is woken.
    m_record->signal.notify_one();
    return true;
}

namespace {

// The heap-held lock of the one-pointer wrappers: a move hands it over, the target's own goes.
template <class T>
void moveLock(void*& target, void*& source) {
    // Without this a self-move would destroy the lock and leave the object empty.
    if (&target == &source) return;
    destroy(static_cast<T*>(target));
    target = source;
    source = nullptr;
}

}  // namespace

Mutex::Mutex() : m_mutex(make<std::mutex>()) {}
Mutex::Mutex(Mutex&& o) noexcept : m_mutex(std::exchange(o.m_mutex, nullptr)) {}
Mutex& Mutex::operator=(Mutex&& o) noexcept {
    moveLock<std::mutex>(m_mutex, o.m_mutex);
    return *this;
}
Mutex::~Mutex() { destroy(static_cast<std::mutex*>(m_mutex)); }
void Mutex::lock() { static_cast<std::mutex*>(m_mutex)->lock(); }
bool Mutex::tryLock() { return static_cast<std::mutex*>(m_mutex)->try_lock(); }
void Mutex::unlock() { static_cast<std::mutex*>(m_mutex)->unlock(); }

RecursiveMutex::RecursiveMutex() : m_mutex(make<std::recursive_mutex>()) {}
RecursiveMutex::RecursiveMutex(RecursiveMutex&& o) noexcept : m_mutex(std::exchange(o.m_mutex, nullptr)) {}
RecursiveMutex& RecursiveMutex::operator=(RecursiveMutex&& o) noexcept {
    moveLock<std::recursive_mutex>(m_mutex, o.m_mutex);
    return *this;
}
RecursiveMutex::~RecursiveMutex() { destroy(static_cast<std::recursive_mutex*>(m_mutex)); }
void RecursiveMutex::lock() { static_cast<std::recursive_mutex*>(m_mutex)->lock(); }
void RecursiveMutex::unlock() { static_cast<std::recursive_mutex*>(m_mutex)->unlock(); }

namespace {

// Writer preference on top of the system's reader-preferring lock: writers take it among
// themselves as soon as it is free (the system's writer-preferring kind hands the lock to a
// sleeping writer instead, which made contended writes 1.4x slower), and readers arriving while
// a writer waits hold back until none waits. The waiting count has a cache line of its own, so
// counting waiters does not disturb the holder of the lock.
struct ReadWriteRecord {
    pthread_rwlock_t lock;
    // Writers blocked in the lock, and a bit telling that readers sleep until there are none.
    alignas(64) std::atomic<uint32_t> waitingWriters{0};
};

// The top bit is the flag and the lower 31 bits are the count, so both change in one atomic
// operation.
constexpr uint32_t kReadersSleep = 0x80000000u;
constexpr uint32_t kWriterCount = ~kReadersSleep;

ReadWriteRecord* rw(void* lock) { return static_cast<ReadWriteRecord*>(lock); }

// The pthread functions return their error code instead of setting errno.
void checked(int error) {
    if (error != 0) throw std::system_error(error, std::generic_category());
}

}  // namespace

ReaderWriterLock::ReaderWriterLock() {
    ReadWriteRecord* record = make<ReadWriteRecord>();
    pthread_rwlock_init(&record->lock, nullptr);
    m_lock = record;
}
ReaderWriterLock::ReaderWriterLock(ReaderWriterLock&& o) noexcept : m_lock(o.m_lock) { o.m_lock = nullptr; }
ReaderWriterLock& ReaderWriterLock::operator=(ReaderWriterLock&& o) noexcept {
    if (this != &o) {
        this->~ReaderWriterLock();
        m_lock = o.m_lock;
        o.m_lock = nullptr;
    }
    return *this;
}
ReaderWriterLock::~ReaderWriterLock() {
    if (!m_lock) return;
    // The record's own destructor does not do this, so it must come before the memory is freed.
    pthread_rwlock_destroy(&rw(m_lock)->lock);
    destroy(rw(m_lock));
    m_lock = nullptr;
}
void ReaderWriterLock::lockRead() {
    std::atomic<uint32_t>& waiting = rw(m_lock)->waitingWriters;
    // With one writer waiting, a reader sees 1, changes it to 0x80000001 and sleeps on that value.
    // It goes on once the count part is zero.
    for (uint32_t seen = waiting.load(std::memory_order_acquire); (seen & kWriterCount) != 0;) {
        // A failed exchange reloads `seen`, so the loop condition is tested again on the fresh
        // value.
        if (!(seen & kReadersSleep) &&
            !waiting.compare_exchange_weak(seen, seen | kReadersSleep, std::memory_order_acquire))
            continue;
        // Returns at once if the value has already changed, so a wake-up between the exchange and
        // the wait is not lost.
        waiting.wait(seen | kReadersSleep, std::memory_order_acquire);
        seen = waiting.load(std::memory_order_acquire);
    }
    // The count only delays readers; exclusion itself comes from this lock.
    checked(pthread_rwlock_rdlock(&rw(m_lock)->lock));
}
void ReaderWriterLock::lockWrite() {
    ReadWriteRecord* record = rw(m_lock);
    // A free lock is taken without touching the count.
    if (pthread_rwlock_trywrlock(&record->lock) == 0) return;
    // Counted before blocking, so that readers arriving from now on hold back.
    record->waitingWriters.fetch_add(1, std::memory_order_relaxed);
    // The error is kept until the count is lowered again; throwing here would leave readers
    // waiting for a writer that is gone.
    const int error = pthread_rwlock_wrlock(&record->lock);
    const uint32_t before = record->waitingWriters.fetch_sub(1, std::memory_order_release);
    // `before` is the value ahead of the subtraction: 0x80000001 means the last waiting writer
    // with readers asleep. At 0x80000002 the waking is left to the other writer.
    if ((before & kWriterCount) == 1 && (before & kReadersSleep)) {
        // Clears only the flag, so a writer counted in the meantime remains and the woken readers
        // go back to sleep for it.
        record->waitingWriters.fetch_and(kWriterCount, std::memory_order_release);
        record->waitingWriters.notify_all();
    }
    checked(error);
}
// Also fails while a writer is merely waiting, even if the system lock would admit another reader.
bool ReaderWriterLock::tryLockRead() {
    ReadWriteRecord* record = rw(m_lock);
    return (record->waitingWriters.load(std::memory_order_acquire) & kWriterCount) == 0 &&
           pthread_rwlock_tryrdlock(&record->lock) == 0;
}
bool ReaderWriterLock::tryLockWrite() { return pthread_rwlock_trywrlock(&rw(m_lock)->lock) == 0; }
void ReaderWriterLock::unlockRead() { pthread_rwlock_unlock(&rw(m_lock)->lock); }
void ReaderWriterLock::unlockWrite() { pthread_rwlock_unlock(&rw(m_lock)->lock); }

}  // namespace Verrin
