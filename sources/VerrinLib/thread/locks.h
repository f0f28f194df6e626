// The library's locks: a counting semaphore, exclusive and recursive mutexes and a
// reader-writer lock. Each is one pointer wide and movable; a moved-from lock is empty and may
// only be destroyed or assigned to.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class VERRIN_API Semaphore {
public:
    Semaphore();
    // maximum 0: no bound. Throws Verrin::Exception for a negative count or maximum, or a
    // maximum below the initial count.
    Semaphore(int32_t initial, int32_t maximum);
    Semaphore(Semaphore&& o) noexcept;
    Semaphore& operator=(Semaphore&& o) noexcept;
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // 0 waits without limit, a positive time-out up to that many milliseconds, a negative one
    // not at all.
    bool passOrWait(int64_t timeoutMilliseconds);
    bool tryPass();
    // False (nothing changes) when the count is at its maximum.
    bool signal();

private:
    struct Record;
    Record* m_record = nullptr;
};

class VERRIN_API Mutex {
public:
    Mutex();
    Mutex(Mutex&& o) noexcept;
    Mutex& operator=(Mutex&& o) noexcept;
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // A failure of the system mutex is thrown as std::system_error.
    void lock();
    bool tryLock();
    void unlock();
    // For std::lock_guard and std::unique_lock.
    bool try_lock() { return tryLock(); }

private:
    void* m_mutex = nullptr;
};

class VERRIN_API RecursiveMutex {
public:
    RecursiveMutex();
    RecursiveMutex(RecursiveMutex&& o) noexcept;
    RecursiveMutex& operator=(RecursiveMutex&& o) noexcept;
    ~RecursiveMutex();
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock();
    void unlock();

private:
    void* m_mutex = nullptr;
};

// Many readers or one writer; neither recursive nor upgradeable. Waiting writers go before
// new readers, so a stream of readers cannot starve a writer.
class VERRIN_API ReaderWriterLock {
public:
    ReaderWriterLock();
    ReaderWriterLock(ReaderWriterLock&& o) noexcept;
    ReaderWriterLock& operator=(ReaderWriterLock&& o) noexcept;
    ~ReaderWriterLock();
    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    void lockRead();
    void lockWrite();
    bool tryLockRead();
    bool tryLockWrite();
    void unlockRead();
    void unlockWrite();

private:
    void* m_lock = nullptr;
};

// Holds a ReaderWriterLock for reading (ReadLock) or writing (WriteLock) while it lives.
template <void (ReaderWriterLock::*Lock)(), void (ReaderWriterLock::*Unlock)()>
class ReaderWriterLockScope {
public:
    explicit ReaderWriterLockScope(ReaderWriterLock& lock) : m_lock(lock) { (m_lock.*Lock)(); }
    ~ReaderWriterLockScope() { (m_lock.*Unlock)(); }
    ReaderWriterLockScope(const ReaderWriterLockScope&) = delete;
    ReaderWriterLockScope& operator=(const ReaderWriterLockScope&) = delete;

private:
    ReaderWriterLock& m_lock;
};
using ReadLock = ReaderWriterLockScope<&ReaderWriterLock::lockRead, &ReaderWriterLock::unlockRead>;
using WriteLock = ReaderWriterLockScope<&ReaderWriterLock::lockWrite, &ReaderWriterLock::unlockWrite>;

}  // namespace Verrin
