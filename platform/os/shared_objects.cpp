/*
 * Gives processes a named block of shared memory and, built on it, a named event. A segment is a
 * header followed by the caller's bytes; the header holds the process ids of its users, and these
 * decide whether an existing segment can be joined and whether the one closing it removes the
 * name. Opening tries to create first, then to join, and clears away a stale segment before trying
 * again. The event is a segment with no data bytes that uses the header's flag, mutex and
 * condition.
 */
#include "platform/os/shared_objects.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/os/process.h"

namespace kxos {

namespace {

// Marks a finished header. Fresh shared memory reads as zero, so a header still being set up does
// not carry it.
constexpr uint32_t kReady = 0x5EA11ED1u;

// Lies in the shared memory itself, so the processes that map it must agree on this layout. A user
// slot holds a process id, or 0 when free.
struct SegmentHeader {
    std::atomic<uint32_t> initialised;
    std::atomic<int32_t> users[SharedSegment::kMaxUsers];
    uint64_t size;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int32_t flag;
};

// Rounded up to a multiple of 64, so the data starts on such a boundary: 200 would become 256, and
// 256 would stay.
constexpr size_t kHeaderSize = (sizeof(SegmentHeader) + 63) & ~size_t(63);

SegmentHeader* headerOf(void* base) { return static_cast<SegmentHeader*>(base); }

bool anyUserAlive(const SegmentHeader* h) {
    for (const auto& user : h->users)
        if (processAlive(user.load())) return true;
    return false;
}

// With EOWNERDEAD the lock is already held; unlocking without marking it consistent would make the
// mutex unusable for good.
void lockRobust(pthread_mutex_t* mutex) {
    // A holder that died leaves the mutex for the next one to make consistent.
    if (pthread_mutex_lock(mutex) == EOWNERDEAD) pthread_mutex_consistent(mutex);
}

}  // namespace

void* SharedSegment::data() const { return m_base ? static_cast<uint8_t*>(m_base) + kHeaderSize : nullptr; }

// On failure, an empty m_error means errno tells open whether to try again; a filled one ends the
// attempts.
bool SharedSegment::attach(bool create) {
    const size_t mapped = kHeaderSize + m_size;
    // O_EXCL lets just one process create the name, so a single one sets up the mutex and
    // condition.
    const int fd = create ? shm_open(m_name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600)
                          : shm_open(m_name.c_str(), O_RDWR, 0600);
    if (fd < 0) return false;
    if (create && (fchmod(fd, 0600) != 0 || ftruncate(fd, off_t(mapped)) != 0)) {
        m_error = std::string("cannot size ") + m_name + ": " + std::strerror(errno);
        ::close(fd);
        shm_unlink(m_name.c_str());
        return false;
    }
    struct stat st {};
    // Touching a mapping beyond the end of its object raises SIGBUS, so the size is checked before
    // the header is read.
    if (!create && (fstat(fd, &st) != 0 || size_t(st.st_size) < mapped)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (base == MAP_FAILED) {
        m_error = std::string("cannot map ") + m_name + ": " + std::strerror(errno);
        if (create) shm_unlink(m_name.c_str());
        return false;
    }
    SegmentHeader* h = headerOf(base);
    if (create) {
        pthread_mutexattr_t ma;
        pthread_mutexattr_init(&ma);
        pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(&h->mutex, &ma);
        pthread_mutexattr_destroy(&ma);
        pthread_condattr_t ca;
        pthread_condattr_init(&ca);
        pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
        // The same clock as the deadline in wait, so setting the system time does not stretch or
        // cut a wait.
        pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
        pthread_cond_init(&h->cond, &ca);
        pthread_condattr_destroy(&ca);
        h->size = m_size;
        h->flag = 0;
        for (auto& user : h->users) user.store(0);
        // The creator counts as a user before anyone can see the segment as ready.
        h->users[0].store(int32_t(getpid()));
        // The release store pairs with the acquire load of a joiner: whoever sees kReady also sees
        // the header fields written before it.
        h->initialised.store(kReady, std::memory_order_release);
    } else {
        // The creator publishes the word last; wait for it a little.
        for (int i = 0; i < 2000 && h->initialised.load(std::memory_order_acquire) != kReady; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The earlier check lets a larger object through, so the stored size must match exactly;
        // it is read only once the word is there.
        if (h->initialised.load(std::memory_order_acquire) != kReady || h->size != m_size ||
            !anyUserAlive(h)) {
            // Half made by a creator that died, or left by users that are gone: not to be trusted.
            munmap(base, mapped);
            errno = ESTALE;
            return false;
        }
    }
    int slot = create ? 0 : -1;
    const int32_t self = int32_t(getpid());
    for (int i = 0; i < kMaxUsers && slot < 0; ++i) {
        int32_t user = h->users[i].load();
        // Takes a free slot or that of a dead process. If another process claims it after the
        // load, the exchange fails and the search moves on.
        if ((user == 0 || !processAlive(user)) && h->users[i].compare_exchange_strong(user, self)) slot = i;
    }
    // EUSERS is not among the errors open retries, so a full segment is reported and left in
    // place.
    if (slot < 0) {
        munmap(base, mapped);
        errno = EUSERS;
        return false;
    }
    m_base = base;
    m_mapped = mapped;
    m_slot = slot;
    m_created = create;
    return true;
}

bool SharedSegment::open(const std::string& name, size_t size) {
    close();
    m_name = name;
    m_size = size;
    m_error.clear();
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attach(true)) return true;
        if (!m_error.empty()) return false;
        if (errno != EEXIST) break;
        if (attach(false)) return true;
        // Unlinking removes only the name; existing mappings stay valid. ENOENT means the segment
        // vanished between the two tries, so the next round creates it.
        if (errno == ESTALE || errno == EINVAL)
            shm_unlink(m_name.c_str());
        else if (errno != ENOENT)
            break;
    }
    m_error = "cannot create or open " + name + ": " + std::strerror(errno);
    return false;
}

void SharedSegment::close() {
    if (!m_base) return;
    SegmentHeader* h = headerOf(m_base);
    // Cleared before the scan, or this process would count itself as a remaining user.
    h->users[m_slot].store(0);
    bool last = true;
    for (const auto& user : h->users)
        if (processAlive(user.load())) last = false;
    munmap(m_base, m_mapped);
    if (last) shm_unlink(m_name.c_str());
    m_base = nullptr;
    m_slot = -1;
}

bool NamedEvent::open(const std::string& name, bool initiallySignalled) {
    if (!m_segment.open(name, 0)) return false;
    // Only the creator applies the initial state; a process that joins must not signal an event
    // already in use.
    if (m_segment.created() && initiallySignalled) set();
    return true;
}

// The flag stays set until a wait takes it or reset clears it, so a set before the wait is not
// lost, and several in a row count as one.
void NamedEvent::set() {
    if (!isOpen()) return;
    SegmentHeader* h = headerOf(m_segment.m_base);
    lockRobust(&h->mutex);
    h->flag = 1;
    pthread_cond_signal(&h->cond);
    pthread_mutex_unlock(&h->mutex);
}

void NamedEvent::reset() {
    if (!isOpen()) return;
    SegmentHeader* h = headerOf(m_segment.m_base);
    lockRobust(&h->mutex);
    h->flag = 0;
    pthread_mutex_unlock(&h->mutex);
}

bool NamedEvent::wait(uint32_t ms) {
    if (!isOpen()) return false;
    SegmentHeader* h = headerOf(m_segment.m_base);
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += long(ms % 1000) * 1000000L;
    // Keeps the nanoseconds below one second: 1500 ms from 0.7 s gives 1 s and 1200000000 ns,
    // which becomes 2 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    lockRobust(&h->mutex);
    // A loop, since a wait can wake without a signal or after another waiter has taken the flag.
    while (h->flag == 0) {
        const int rc = ms == kInfinite ? pthread_cond_wait(&h->cond, &h->mutex)
                                       : pthread_cond_timedwait(&h->cond, &h->mutex, &deadline);
        if (rc == EOWNERDEAD) pthread_mutex_consistent(&h->mutex);
        if (rc == ETIMEDOUT) break;
    }
    // Read after a timeout too, so a set that comes just at the deadline still counts. With ms 0
    // the call is a poll.
    const bool signalled = h->flag != 0;
    // Taking the signal clears it, so one set releases one waiter.
    h->flag = 0;
    pthread_mutex_unlock(&h->mutex);
    return signalled;
}

}  // namespace kxos
