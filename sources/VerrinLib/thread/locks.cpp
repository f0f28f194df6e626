#include "sources/VerrinLib/thread/locks.h"

#include <pthread.h>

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
    return new (verrinMalloc(sizeof(T), 16)) T(std::forward<Args>(args)...);
}

template <class T>
void destroy(T* object) {
    if (!object) return;
    object->~T();
    Detail::verrinFreeNonNull(object);
}

}  // namespace

struct Semaphore::Record {
    int32_t count = 0;
    int32_t maximum = 0;
    std::mutex lock;
    std::condition_variable signal;
};

Semaphore::Semaphore() : m_record(make<Record>()) {}

Semaphore::Semaphore(int32_t initial, int32_t maximum) {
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

bool Semaphore::passOrWait(int64_t timeoutMilliseconds) {
    std::unique_lock<std::mutex> lock(m_record->lock);
    const auto available = [&] { return m_record->count > 0; };
    if (timeoutMilliseconds == 0) {
        m_record->signal.wait(lock, available);
    } else if (timeoutMilliseconds < 0 ||
               !m_record->signal.wait_until(
                   lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds),
                   available)) {
        if (!available()) return false;
    }
    --m_record->count;
    return true;
}

bool Semaphore::tryPass() { return passOrWait(-1); }

bool Semaphore::signal() {
    {
        std::lock_guard<std::mutex> lock(m_record->lock);
        if (m_record->maximum > 0 && m_record->count == m_record->maximum) return false;
        ++m_record->count;
    }
    m_record->signal.notify_one();
    return true;
}

namespace {

// The heap-held lock of the one-pointer wrappers: a move hands it over, the target's own goes.
template <class T>
void moveLock(void*& target, void*& source) {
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

pthread_rwlock_t* rw(void* lock) { return static_cast<pthread_rwlock_t*>(lock); }

void checked(int error) {
    if (error != 0) throw std::system_error(error, std::generic_category());
}

}  // namespace

ReaderWriterLock::ReaderWriterLock() {
    auto* lock = static_cast<pthread_rwlock_t*>(verrinMalloc(sizeof(pthread_rwlock_t), 16));
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(lock, &attributes);
    pthread_rwlockattr_destroy(&attributes);
    m_lock = lock;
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
    pthread_rwlock_destroy(rw(m_lock));
    Detail::verrinFreeNonNull(m_lock);
    m_lock = nullptr;
}
void ReaderWriterLock::lockRead() { checked(pthread_rwlock_rdlock(rw(m_lock))); }
void ReaderWriterLock::lockWrite() { checked(pthread_rwlock_wrlock(rw(m_lock))); }
bool ReaderWriterLock::tryLockRead() { return pthread_rwlock_tryrdlock(rw(m_lock)) == 0; }
bool ReaderWriterLock::tryLockWrite() { return pthread_rwlock_trywrlock(rw(m_lock)) == 0; }
void ReaderWriterLock::unlockRead() { pthread_rwlock_unlock(rw(m_lock)); }
void ReaderWriterLock::unlockWrite() { pthread_rwlock_unlock(rw(m_lock)); }

}  // namespace Verrin
