#include "sources/VerrinLib/io/file_system_change_watcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/platform/linux/detail/change_calls.h"
#include "sources/VerrinLib/platform/windows/event.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/thread.h"

namespace Verrin::Io {

namespace {

constexpr size_t kReportBytes = 4096;
constexpr int kMaxReadsPerReport = 16;
// A watcher whose reports fail this many passes in a row is given up.
constexpr int kFailuresBeforeDrop = 3;
std::atomic<int64_t> g_backoffMs{200};

// The report codes of the changes: created 1, deleted 2, written 3, moved away 4, moved in 5.
uint32_t actionOf(uint32_t mask) {
    if (mask & IN_CREATE) return 1;
    if (mask & IN_DELETE) return 2;
    if (mask & IN_MODIFY) return 3;
    if (mask & IN_MOVED_FROM) return 4;
    if (mask & IN_MOVED_TO) return 5;
    return 0;
}

FileChange changeOf(uint32_t action) {
    switch (action) {
        case 1:
        case 5:
            return FileChange::Added;
        case 2:
        case 4:
            return FileChange::Removed;
        default:
            return FileChange::Modified;
    }
}

}  // namespace

struct DirectoryChangeWatcher::State {
    String directory;  // generic form
    String native;
    int fd = -1;
    bool broken = false;
    // Set by a wait that saw a report, cleared by reading it: a wait consumes the signal.
    bool consumed = false;
    alignas(struct inotify_event) unsigned char buffer[kReportBytes];

    ~State() {
        if (fd >= 0) ::close(fd);
    }

    [[noreturn]] void throwReadingError() const {
        throw Exception(String(u"Failed to determine size of data in buffer") + u": directory = " + native +
                        u", error = " + WinApi::getLastErrorMessage());
    }
    // Reads until nothing is left, so that a broken watch does not stay readable.
    void drain() {
        while (Linux::changeCalls().read(fd, buffer, sizeof buffer) > 0) {
        }
    }
};

DirectoryChangeWatcher::DirectoryChangeWatcher(Path directory) : m_state(makeAutoPtr<State>()) {
    m_state->directory = directory.genericStr();
    m_state->native = directory.nativeStr();
    const int fd = Linux::changeCalls().inotifyInit(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        Linux::keepErrnoAsLastError();
        throw Exception(String(u"Cannot start asynchronous watch of directory changes") + u": directory = " +
                        m_state->native + u", error = " + WinApi::getLastErrorMessage());
    }
    m_state->fd = fd;  // closed with the state when the watch below fails
    if (Linux::changeCalls().addWatch(fd, directory.platformStr().text(), Linux::directoryWatchMask()) < 0) {
        Linux::keepErrnoAsLastError();
        throw Exception(String(u"Failed to create a handle for directory '") + m_state->native + u"': " +
                        WinApi::getLastErrorMessage());
    }
}

DirectoryChangeWatcher::~DirectoryChangeWatcher() = default;

bool DirectoryChangeWatcher::processChanges(const Function<void(FileChange, const String&)>& onChange) {
    State& s = *m_state;
    if (s.fd < 0) return false;
    s.consumed = false;
    if (s.broken) {
        s.drain();
        errno = ENOENT;
        Linux::keepErrnoAsLastError();
        s.throwReadingError();
    }
    bool readAny = false;
    // A bounded number of reads: a directory written without pause must not hold the thread;
    // what is left stays ready for the next pass.
    for (int reads = 0; reads < kMaxReadsPerReport; ++reads) {
        const ssize_t n = Linux::changeCalls().read(s.fd, s.buffer, sizeof s.buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN && readAny) break;
            // Nothing ready (the report is not complete) or the read failed.
            Linux::keepErrnoAsLastError();
            s.throwReadingError();
        }
        if (n == 0) break;
        readAny = true;
        size_t offset = 0;
        while (offset + sizeof(struct inotify_event) <= static_cast<size_t>(n)) {
            struct inotify_event event;
            std::memcpy(&event, s.buffer + offset, sizeof event);
            const char* name = reinterpret_cast<const char*>(s.buffer + offset + sizeof event);
            offset += sizeof event + event.len;
            if (offset > static_cast<size_t>(n)) break;
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                s.broken = true;
                continue;
            }
            // A dropped queue reports nothing; entries that are folders are not watched.
            if ((event.mask & IN_Q_OVERFLOW) || (event.mask & IN_ISDIR) || event.len == 0) continue;
            const uint32_t action = actionOf(event.mask);
            const String fileName = String::fromUtf8(name, static_cast<int>(strnlen(name, event.len)), '?');
            onChange(changeOf(action), fileName);
        }
    }
    if (s.broken) {
        s.drain();
        errno = ENOENT;
        Linux::keepErrnoAsLastError();
        s.throwReadingError();
    }
    return true;
}

int DirectoryChangeWatcher::getWaitEvent() const { return m_state->fd; }

bool DirectoryChangeWatcher::isBroken() const { return m_state->broken; }

const String& DirectoryChangeWatcher::directory() const { return m_state->directory; }

bool waitForChange(DirectoryChangeWatcher& watcher, int64_t timeoutMs) {
    DirectoryChangeWatcher::State& s = *watcher.m_state;
    // The time-out's low 32 bits, as the system wait takes it: 0xFFFFFFFF (-1) is no limit.
    const uint32_t low = static_cast<uint32_t>(timeoutMs);
    const int timeout = low == 0xFFFFFFFFu ? -1 : low > INT32_MAX ? INT32_MAX : static_cast<int>(low);
    if (s.consumed || s.fd < 0) {
        // The report was taken by an earlier wait: nothing new until it is read.
        Linux::changeCalls().poll(nullptr, 0, timeout);
        return false;
    }
    struct pollfd p {
        s.fd, POLLIN, 0
    };
    if (Linux::changeCalls().poll(&p, 1, timeout) <= 0 || !(p.revents & (POLLIN | POLLERR | POLLHUP)))
        return false;
    s.consumed = true;
    return true;
}

// ---- The file watcher.

namespace {

struct WatchedFile {
    Path path;
    String shortName;
    CallbackList<FileChange> callbacks;
};

struct WatchedDirectory {
    Path path;
    DirectoryChangeWatcher watcher;
    std::vector<SharedPtr<WatchedFile>> files;
    int failures = 0;

    explicit WatchedDirectory(const Path& p) : path(p), watcher(p) {}

    struct Notification {
        WeakPtr<WatchedFile> file;
        FileChange change;
    };
};

bool nameMatches(const WatchedFile& file, const String& name) {
    const Path given(name);
    return given == Path(String(file.path.fileName())) || given == Path(file.shortName);
}

String shortNameOf(const Path& path) { return String(getShortPath(path).fileName()); }

}  // namespace

struct FileSystemChangeWatcher::Internal {
    Thread thread;
    std::atomic<int32_t> running{1};
    WinApi::Event wakeEvent;
    RecursiveMutex mutex;
    std::vector<std::unique_ptr<WatchedDirectory>> directories;
    std::atomic<bool> suspended{false};
    std::vector<WatchedDirectory::Notification> pending;

    void watchLoop();
    void pass();
    // Under the mutex.
    void deliver(WatchedFile& file, FileChange change) { file.callbacks.notify(change); }
    void handleReady(WatchedDirectory& d);
    void tidy();
};

void FileSystemChangeWatcher::Internal::handleReady(WatchedDirectory& d) {
    bool available = false;
    // A callback's exception ends the pass but is no failure of the watch.
    std::exception_ptr callbackFailure;
    try {
        available = d.watcher.processChanges([&](FileChange change, const String& name) {
            for (const SharedPtr<WatchedFile>& file : d.files) {
                if (!nameMatches(*file, name)) continue;
                if (suspended) {
                    pending.push_back({WeakPtr<WatchedFile>(file), change});
                } else {
                    try {
                        deliver(*file, change);
                    } catch (const std::exception&) {
                        if (!callbackFailure) callbackFailure = std::current_exception();
                    }
                }
                // A replaced file may carry another short name.
                file->shortName = shortNameOf(file->path);
            }
        });
        d.failures = 0;
        if (callbackFailure) std::rethrow_exception(callbackFailure);
    } catch (const std::exception&) {
        if (callbackFailure) throw;
        // A broken watch or one that keeps failing is given up, and its files are gone.
        if (!d.watcher.isBroken() && ++d.failures < kFailuresBeforeDrop) throw;
        available = false;
    }
    if (available) return;
    for (const SharedPtr<WatchedFile>& file : d.files) {
        if (suspended)
            pending.push_back({WeakPtr<WatchedFile>(file), FileChange::Removed});
        else
            deliver(*file, FileChange::Removed);
    }
    d.files.clear();  // dropped with its watcher by the tidying
}

void FileSystemChangeWatcher::Internal::tidy() {
    for (auto it = directories.begin(); it != directories.end();) {
        auto& files = (*it)->files;
        for (auto f = files.begin(); f != files.end();) f = (*f)->callbacks.empty() ? files.erase(f) : f + 1;
        it = files.empty() ? directories.erase(it) : it + 1;
    }
}

void FileSystemChangeWatcher::Internal::pass() {
    std::vector<struct pollfd> fds;
    std::vector<WatchedDirectory*> watched;
    {
        std::lock_guard<RecursiveMutex> lock(mutex);
        for (const auto& d : directories) {
            fds.push_back({d->watcher.getWaitEvent(), POLLIN, 0});
            watched.push_back(d.get());
        }
    }
    fds.push_back({wakeEvent.descriptor(), POLLIN, 0});
    if (Linux::changeCalls().poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) return;
        Linux::keepErrnoAsLastError();
        throw Exception(String(u"Failed to wait for directory change events: ") +
                        WinApi::getLastErrorMessage());
    }
    if (fds.back().revents) wakeEvent.wait(0);

    std::lock_guard<RecursiveMutex> lock(mutex);
    if (!suspended) {
        std::vector<WatchedDirectory::Notification> due;
        due.swap(pending);
        for (const WatchedDirectory::Notification& n : due)
            if (SharedPtr<WatchedFile> file = n.file.lock()) deliver(*file, n.change);
    }
    std::exception_ptr failure;
    for (size_t i = 0; i < watched.size(); ++i) {
        if (!fds[i].revents) continue;
        // Only directories still listed: a callback may not drop one, but be safe.
        bool listed = false;
        for (const auto& d : directories) listed = listed || d.get() == watched[i];
        if (!listed) continue;
        try {
            handleReady(*watched[i]);
        } catch (const std::exception&) {
            if (!failure) failure = std::current_exception();
        }
    }
    tidy();
    if (failure) std::rethrow_exception(failure);
}

void FileSystemChangeWatcher::Internal::watchLoop() {
    while (running.load() != 0) {
        try {
            pass();
        } catch (const std::exception& e) {
            if (isDevelopmentEnviro())
                DebugLogger(String(u"io\\FileSystemChangeWatcher"), 376,
                            String(u"Verrin::Io::FileSystemChangeWatcher::Internal::watchLoop"),
                            String(u"FileSystemChangeWatcher"))
                    << String(u"Exception in watch thread: ") + exceptionToString(e);
            // Rest before the next pass, so that a failure that repeats cannot spin; a wake
            // (a new watch, resumption, the end) cuts the rest short.
            wakeEvent.wait(g_backoffMs.load());
        }
    }
}

FileSystemChangeWatcher::FileSystemChangeWatcher() : m_internal(makeAutoPtr<Internal>()) {
    Internal* internal = m_internal.get();
    m_internal->thread = Thread(Thread::Params{String(u"_VERRIN_FileSystemChangeWatcher"), 0x100000},
                                [internal] { internal->watchLoop(); });
}

FileSystemChangeWatcher::~FileSystemChangeWatcher() {
    m_internal->running.exchange(0);
    m_internal->wakeEvent.signal();
    m_internal->thread.join();
}

CallbackLifetime FileSystemChangeWatcher::watchFile(const Path& file,
                                                    const Function<void(FileChange)>& onChange) {
    Internal& in = *m_internal;
    std::lock_guard<RecursiveMutex> lock(in.mutex);
    const Path directory = file.parentDirectory().normalized();
    WatchedDirectory* d = nullptr;
    for (const auto& entry : in.directories)
        if (entry->path == directory) d = entry.get();
    if (!d) {
        in.directories.push_back(std::make_unique<WatchedDirectory>(directory));
        d = in.directories.back().get();
    }
    const String name(file.fileName());
    SharedPtr<WatchedFile> watched;
    for (const SharedPtr<WatchedFile>& entry : d->files)
        if (nameMatches(*entry, name)) watched = entry;
    if (!watched) {
        watched = makeSharedPtr<WatchedFile>();
        watched->path = (directory / name).normalized();
        watched->shortName = shortNameOf(watched->path);
        d->files.push_back(watched);
    }
    CallbackLifetime lifetime = watched->callbacks.add(onChange);
    in.wakeEvent.signal();
    return lifetime;
}

void FileSystemChangeWatcher::suspendNotifications() {
    std::lock_guard<RecursiveMutex> lock(m_internal->mutex);
    m_internal->suspended = true;
}

void FileSystemChangeWatcher::resumeNotifications() {
    std::lock_guard<RecursiveMutex> lock(m_internal->mutex);
    m_internal->suspended = false;
    m_internal->wakeEvent.signal();
}

bool FileSystemChangeWatcher::areNotificationsSuspended() const { return m_internal->suspended.load(); }

namespace Detail {

int64_t setChangeWatchBackoffMilliseconds(int64_t milliseconds) { return g_backoffMs.exchange(milliseconds); }

}  // namespace Detail

}  // namespace Verrin::Io
