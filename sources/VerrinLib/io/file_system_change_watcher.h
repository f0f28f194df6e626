// Changes of files on disk. DirectoryChangeWatcher reports the changes of one directory (not
// of its subdirectories) on request; FileSystemChangeWatcher watches single files from one
// background thread and calls the functions registered for a file when it is added, modified
// or removed.
//
// Each DirectoryChangeWatcher holds one inotify instance, so the per-user limit on instances
// (fs.inotify.max_user_instances, 128 by default) bounds the directories watched at once; the
// watch thread itself has no limit on how many it waits for.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::Io {

enum class FileChange : int32_t { Added = 0, Modified = 1, Removed = 2 };

class VERRIN_API DirectoryChangeWatcher {
public:
    // Throws Verrin::Exception when the directory cannot be watched; nothing stays open then.
    explicit DirectoryChangeWatcher(Path directory);
    ~DirectoryChangeWatcher();
    DirectoryChangeWatcher(const DirectoryChangeWatcher&) = delete;
    DirectoryChangeWatcher& operator=(const DirectoryChangeWatcher&) = delete;

    // Reads what was reported and calls the function once per change with the name relative
    // to the directory. A dropped queue calls nothing. Throws when nothing is ready to read,
    // and on every call once the directory itself was deleted, moved or unmounted (the watch
    // is broken then). False only for a watcher without descriptor.
    bool processChanges(const Function<void(FileChange, const String&)>& onChange);
    // Readable (POLLIN) while a report is ready, for waiting on several watchers at once.
    int getWaitEvent() const;
    bool isBroken() const;
    const String& directory() const;

private:
    friend VERRIN_API bool waitForChange(DirectoryChangeWatcher& watcher, int64_t timeoutMs);
    struct State;
    AutoPtr<State> m_state;
};

// True when a report became ready within the time-out, whose low 32 bits are the system's wait
// (0xFFFFFFFF, so also -1: no limit). The wait consumes the report's signal: a second wait
// before processChanges sees nothing new.
VERRIN_API bool waitForChange(DirectoryChangeWatcher& watcher, int64_t timeoutMs);

class VERRIN_API FileSystemChangeWatcher {
public:
    // Starts the watch thread "_VERRIN_FileSystemChangeWatcher".
    FileSystemChangeWatcher();
    // Stops and joins the thread; a callback running then finishes first.
    ~FileSystemChangeWatcher();
    FileSystemChangeWatcher(const FileSystemChangeWatcher&) = delete;
    FileSystemChangeWatcher& operator=(const FileSystemChangeWatcher&) = delete;

    // The file need not exist; its directory must (else this throws and registers nothing).
    // Ending the lifetime ends the watch. Callbacks run on the watch thread, with the watcher's
    // lock held: they may call watchFile and the suspension functions, but must not add to or
    // end the watches of the file that is calling them.
    CallbackLifetime watchFile(const Path& file, const Function<void(FileChange)>& onChange);
    // While suspended, changes are collected and delivered in order after resumption.
    void suspendNotifications();
    void resumeNotifications();
    bool areNotificationsSuspended() const;

    struct Internal;

private:
    AutoPtr<Internal> m_internal;
};

namespace Detail {

// Tests: how long the watch thread rests after a failed wait (it returns the value before).
VERRIN_API int64_t setChangeWatchBackoffMilliseconds(int64_t milliseconds);

}  // namespace Detail

}  // namespace Verrin::Io
